#pragma once

#include "core/Failure.h"

#include <QJsonObject>
#include <QString>

#include <optional>

struct NoticeJob;

// The command line's side of the register: each notice written is recorded where it is
// written (one notice, or a batch's worker); what the user is to hear of it travels to
// the process that speaks to the user.
namespace RegisterHook {

// Sets the level of a `job` whose level is "auto" from the employee's warnings in force,
// and `earlier` to the text of those ([EarlierWarnings]). What failed, or nothing.
std::optional<Failure> warningFor(NoticeJob* job, QString* earlier);

// Enters the notice `job` is about to place in the register's outbox, so that it is
// recorded even when this process ends right after placing it.
void noticeComing(const NoticeJob& job);
// The notice did not reach its target: its entry goes.
void noticeFailed();
// Records the notice `job` has just put at its target, and keeps what to tell.
void noticeWritten(const NoticeJob& job);

// One notice: prints the register's message, if any, and the line on the employee's
// earlier notices when `earlier`. Clears what was kept.
void report(bool earlier);

// A worker: adds what was kept to its answer, and clears it.
void addTo(QJsonObject& answer);
// The batch: prints from a worker's answer the line on earlier notices when `earlier`,
// and the register's message the first time one comes. Counts the notices whose record
// waits in the outbox.
void showFrom(const QJsonObject& answer, bool earlier);
// The batch's start: with a register on a server, the workers' records are sent by the
// batch, many at a time, every second.
void startBatch();
// The batch's end: sends what waits, and says how many of the `written` notices still wait.
void finishBatch(int written);

} // namespace RegisterHook
