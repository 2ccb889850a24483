#pragma once

#include "core/Failure.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// File operations that never leave a half-written file and never write through a link.
namespace FileOps {

// True when the file's modification time can be read (a link counts by its target); any
// failure means false.
bool Exists(const QString& path);

// True when `path` names a regular file, a link to one included.
bool IsFile(const QString& path);

// True when `path` itself is a regular file, not a link.
bool IsPlainFile(const QString& path);

// Creates `path` empty and private (0600) for the caller alone. False when the name is
// already taken (by a file, a folder or a link); throws StepError on any other failure.
bool Reserve(const QString& path);

// Removes the name `path` (a link itself, never its target). Throws StepError naming
// `path` and the system's reason.
void Delete(const QString& path);

// Writes all of `bytes` to `path`, replacing what the file held; a link at `path` is refused,
// not written through. Throws StepError on failure.
void WriteFile(const QByteArray& bytes, const QString& path);

// Writes all `size` bytes at `data` to the open `fd`, through short writes and signals.
// Returns 0, or the errno of the failure (ENOSPC when the disk takes no more).
int WriteAll(int fd, const char* data, qint64 size);

// The SHA-256 of `prefix` followed by the file's bytes; empty when the file cannot be read.
QByteArray Sha256(const QString& path, const QByteArray& prefix = {});

// Removes the lock file (".~lock.NAME#") that an office keeps beside a document it has open,
// when it is a plain file: an office that ends without closing the document leaves it.
void RemoveOfficeLock(const QString& document);

// Removes the temporary files that an office which ended during a save leaves in the
// folder it was writing to ("lu" + its process id + ... + ".tmp"), those changed since
// `since` (seconds since the epoch): plain files only.
void RemoveOfficeTempFiles(const QString& folder, qint64 officeProcessId, qint64 since);

// What `Place` does with a file already at the target.
enum class Existing { Replace, Keep };

// What is wrong with a finished file before it replaces anything; empty when it is whole.
using Check = std::function<QString(const QString& staged)>;

// The one way a finished file reaches its name: `staged` (a name of our own in `target`'s
// folder) is flushed to disk, checked by `check`, given its mode and put at `target` in one
// step, so that whatever stood there stays as it was on any failure and nothing partial is
// left. A new file gets 0666 less the umask; a file replaced keeps its mode. With
// Existing::Keep a file already at `target` is never replaced (the failure's systemError is
// EEXIST); on file systems without the no-replace rename or hard links (exFAT through FUSE)
// an exclusive create and a rename over it take their place. The folder is synced after. `staged` is gone
// afterwards either way. The failure names `target`, never `staged`, and says `action` ("write", "save").
std::optional<Failure> Place(const QString& staged, const QString& target, Existing existing,
    const QString& action = QStringLiteral("write"), const Check& check = {});

// For an interruption that ends the process: waits until no Place is between taking a
// name and filling it, and keeps any other from starting.
void HoldPlacing();

// A template for QTemporaryFile of the hidden name a finished file is made under beside
// `target`: ".brindlemark-PID-XXXXXX.EXT", the process's id and the target's extension (a
// format check goes by it). Notes the folder for StagedFolders.
QString StagedName(const QString& target);

// The folders this process has staged files in, for an interruption to clean.
std::vector<QString> StagedFolders();

// Removes the staged files of process `owner` in `folder`, with an office's locks on them.
void RemoveStaged(const QString& folder, qint64 owner);

// The mode a new file gets: 0666 less the process's umask.
unsigned NewFileMode();

// Makes `folder` the user's alone (0700) unless it exists, and its parents as usual.
// Returns 0 or the errno of the failure.
int MakePrivateFolder(const QString& folder);

// Whether the disk that holds `path`'s folder has less free than a notice may need (1 MB):
// a file cut short there was cut short by the full disk.
bool NearlyFull(const QString& path);

// For tests: behave as on a file system that has neither hard links nor the no-replace
// rename (the calls fail as FUSE's exFAT makes them fail).
void SimulateNoHardLinks(bool on);

// Writes `bytes` to a new private file beside `path`, flushes it to disk and renames it over
// `path`: whatever stood at `path` (a file, a link) is replaced whole, or, on failure, left as
// it was. Throws StepError naming `path` and the system's reason.
void ReplaceFile(const QByteArray& bytes, const QString& path);

// Copies the file `from` to `to` the same way.
void CopyReplacing(const QString& from, const QString& to);

// Flushes the file `from` to disk and renames it over `to` (same folder).
void MoveReplacing(const QString& from, const QString& to);

} // namespace FileOps
