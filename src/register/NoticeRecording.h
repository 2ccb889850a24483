#pragma once

#include "register/RegisterRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Recording a notice as it leaves the program, the same for the window and the command
// line. Recording never costs the notice: a failure is a message, not an error.
namespace NoticeRecording {

// Whether notices are recorded: not when the settings store holds Register=0, nor after
// turnOffForThisRun() in this process or the one that started it.
bool enabled();
void turnOffForThisRun();

// The register this process records into (NoticeRegister::defaultPath()).
QString registerPath();

struct Outcome
{
    bool recorded = false;
    // The notices the register held for this employee ID in the twelve months before,
    // oldest first (read before recording this one).
    QList<RegisterRecord> earlier;
    bool earlierKnown = false;
    // "The notice was saved, but it could not be recorded ...": only for the first failure
    // of this process, empty afterwards.
    QString message;
};

// Opens an existing register ahead of the first notice, so that the first save does not
// pay for loading the driver and opening the file. Creates nothing.
void prepare();

// Records the notice saved at `file`, made from `values` (the nine fields) and
// `templateFile` (empty: the built-in template). Does nothing when not enabled().
Outcome record(const QStringList& values, const QString& file, const QString& templateFile);

// The words of a failure as the user is told them.
QString failureMessage(const QString& path, const QString& reason);

// One line on the earlier notices: "Jane Doe (ID 17): 2 earlier notices in the last 12
// months: 2026-01-05, 2026-07-30". Empty when the notice has no employee ID or the
// register could not be read.
QString earlierLine(const QStringList& values, const Outcome& outcome);

// The user's login name and the machine's name, as recorded.
QString login();
QString host();

// Forgets this process's open register and its "told once" (for tests).
void reset();

} // namespace NoticeRecording
