#pragma once

#include <QString>

#include <sys/types.h>
#include <vector>

// SIGINT, SIGTERM and SIGHUP through the one self-pipe of core/SignalPipe. A batch's
// coordinator watches the pipe in its event loop and stops its workers; a single notice
// and a worker stop at once (stopPromptly), whatever their office is doing.
namespace Interruption {

// Installs the handlers. A call interrupted by a signal fails with EINTR.
void install();
// The signal received, or 0.
int received();
// A descriptor that becomes readable when a signal arrives (for an event loop).
int notifyDescriptor();
// The exit status of a process ended by `signal`: 128 + its number.
int exitStatus();

// From now on a signal ends this process within a fraction of a second, even while its
// office hangs: a thread of its own kills the offices it started, removes the files staged
// beside the targets (FileOps::StagedFolders) with the offices' locks and temporary files,
// removes `runFolder` (may be empty) and ends the process with exitStatus().
void stopPromptly(const QString& runFolder);

// The processes below `pid` (its children, theirs, ...).
std::vector<pid_t> descendants(pid_t pid);

// Kills `pids` and waits, at most `ms`, until they are gone; then removes what they left
// in `folders`: their staged files (`owner`'s), their locks and their temporary files.
void killAndClean(const std::vector<pid_t>& pids, pid_t owner, const std::vector<QString>& folders, int ms);

} // namespace Interruption
