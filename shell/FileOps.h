#pragma once

#include <QByteArray>
#include <QString>

// File operations that never leave a half-written file and never write through a link.
namespace FileOps {

// Writes `bytes` to a new private file beside `path`, flushes it to disk and renames it over
// `path`: whatever stood at `path` (a file, a link) is replaced whole, or, on failure, left as
// it was. Throws StepError naming `path` and the system's reason.
void ReplaceFile(const QByteArray& bytes, const QString& path);

// Copies the file `from` to `to` the same way.
void CopyReplacing(const QString& from, const QString& to);

// Flushes the file `from` to disk and renames it over `to` (same folder).
void MoveReplacing(const QString& from, const QString& to);

} // namespace FileOps
