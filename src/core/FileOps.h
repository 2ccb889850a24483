#pragma once

#include <QByteArray>
#include <QString>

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

// Removes the lock file (".~lock.NAME#") that an office keeps beside a document it has open,
// when it is a plain file: an office that ends without closing the document leaves it.
void RemoveOfficeLock(const QString& document);

// Removes the temporary files that an office which ended during a save leaves in the
// folder it was writing to ("lu" + its process id + ... + ".tmp"), those changed since
// `since` (seconds since the epoch): plain files only.
void RemoveOfficeTempFiles(const QString& folder, qint64 officeProcessId, qint64 since);

// Writes `bytes` to a new private file beside `path`, flushes it to disk and renames it over
// `path`: whatever stood at `path` (a file, a link) is replaced whole, or, on failure, left as
// it was. Throws StepError naming `path` and the system's reason.
void ReplaceFile(const QByteArray& bytes, const QString& path);

// Copies the file `from` to `to` the same way.
void CopyReplacing(const QString& from, const QString& to);

// Flushes the file `from` to disk and renames it over `to` (same folder).
void MoveReplacing(const QString& from, const QString& to);

} // namespace FileOps
