#pragma once

#include <QString>
#include <QStringList>

// One notice made by the same fill as the window's, without its picture, and saved.
struct NoticeJob
{
    QStringList values; // the nine fields, in field order
    QString templateFile; // empty: the user's template, else the built-in one
    QString target; // the format follows its extension
    bool force = false; // replace a file already at the target
};

// Makes the notice and puts it at the target, never leaving a partial file there; the
// notice's temporary copy is deleted. Returns the reasons it failed (the fill's reports
// included), or nothing.
QStringList WriteNotice(const NoticeJob& job);

// Puts the finished file `staged` (in the target's folder) at `target`: replacing what is
// there only with `force`. Removes `staged` either way. Returns an error or nothing.
QString PlaceFile(const QString& staged, const QString& target, bool force);

// The text of "Cannot write ...: it exists" that a row without --force fails with.
QString ExistsMessage(const QString& target);
