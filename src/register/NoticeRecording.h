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

// The register this process records into: the one chosen with useRegister() (or the
// environment's BRINDLEMARK_REGISTER), else the settings' Register, else
// NoticeRegister::defaultPath(). A path, or a server's "postgresql://" address.
QString registerPath();
// Chooses the register for this process and the ones it starts; an error in words when
// `location` cannot name one.
QString useRegister(const QString& location);
// Whether that register is on a server.
bool isServer();

// How long recording waits for a register another program holds before the record goes
// to the outbox: the window's thread is never held longer.
inline constexpr int kPatienceMs = 40;

struct Outcome
{
    bool recorded = false;
    // Not recorded yet, but waiting in the outbox (sent at the next save or start).
    bool queued = false;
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

// Enters the notice about to be placed at `file` in the outbox, so that it is recorded
// even when this program ends between placing it and recording it. Returns its origin for
// record(); empty when not enabled() or when the outbox cannot be written.
// `level` and `offences`: the notice's warning (Discipline's keys), recorded with the day
// it lapses.
QString announce(const QStringList& values, const QString& file, const QString& templateFile,
    const QString& level = QString(), const QStringList& offences = QStringList());

// The announced notice was not placed: its entry leaves the outbox.
void withdraw(const QString& origin);

// Records the notice saved at `file`, made from `values` (the nine fields) and
// `templateFile` (empty: the built-in template), after what waits in the outbox. `origin`:
// announce()'s; `signer`: the fingerprint of the certificate a PDF was signed with. Does
// nothing when not enabled().
Outcome record(const QStringList& values, const QString& file, const QString& templateFile,
    const QString& origin = QString(), const QString& signer = QString(), const QString& level = QString(),
    const QStringList& offences = QStringList());

// The warnings still in force of the employee `employeeId`, oldest first, read from the
// register whether or not notices are recorded (none when there is no register yet).
// False with `error` when it cannot be read.
bool activeWarnings(const QString& employeeId, QList<RegisterRecord>* warnings, QString* error);

// For the programs this one starts: record() puts records in the outbox only, and this one
// sends them, many in one transaction (a server's commit costs a flush to its disk).
void recordLater();

// Sends what waits in the outbox, waiting up to `patienceMs` for a busy register. Returns
// how many records still wait; `reason` says why when some do.
int flush(int patienceMs, QString* reason = nullptr);
// How many records wait in the outbox.
int waiting();
// The outbox's file, for messages.
QString outboxPath();

// The words of a failure as the user is told them; `queued`: the record waits in the outbox.
QString failureMessage(const QString& path, const QString& reason, bool queued = false);

// One line on the earlier notices: "Jane Doe (ID 17): 2 earlier notices in the last 12
// months: 2026-01-05, 2026-07-30", the latest three dates of more. Empty when the notice has no employee ID
// or the register could not be read.
QString earlierLine(const QStringList& values, const Outcome& outcome);

// The user's login name and the machine's name, as recorded.
QString login();
QString host();

// Forgets this process's open register and its "told once" (for tests).
void reset();

} // namespace NoticeRecording
