#pragma once

#include "core/Failure.h"

#include <QString>
#include <QStringList>

#include <optional>

// One notice made by the same fill as the window's, without its picture, and saved.
struct NoticeJob
{
    QStringList values; // the nine fields, in field order
    QString templateFile; // empty: the user's template, else the built-in one
    QString target; // the format follows its extension
    bool force = false; // replace a file already at the target
    QString printQueue; // printed there once written; empty: not printed
    QString level; // "first", "second", "final", "auto" (from the register) or empty
    QStringList offences; // Discipline's keys
};

// Makes the notice and puts it at the target, checked, never leaving a partial file there,
// then prints it when asked; the notice's temporary copy is deleted. Returns what failed
// (the fill's first failure: the ones after it follow from it), or nothing.
std::optional<Failure> WriteNotice(const NoticeJob& job);

// Puts the finished file `staged` (in the target's folder) at `target`: replacing what is
// there only with `force`. Removes `staged` either way.
std::optional<Failure> PlaceFile(const QString& staged, const QString& target, bool force);

// Whether the failure is the template's, which every notice of a run would fail with.
bool IsTemplateFailure(const Failure& failure);

// What a notice without --force fails with when its file exists.
Failure ExistsFailure(const QString& target);

// The command line's line for a failure: "brindlemark: WHO: cannot ACTION: REASON", WHO
// the file or the batch's row. No office internals: the office's own words stay out.
QString FailureLine(const QString& who, const Failure& failure);
