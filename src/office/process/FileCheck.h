#pragma once

#include <QString>

// What the office's own answers leave out: whether a file it wrote is whole, and the
// system's reason when a file could not be read or written.
namespace FileCheck {

// Empty when `path` holds something; else what is wrong with it.
QString emptyFile(const QString& path);

// The system's reason (as strerror words) why a file cannot be written at `path`: the
// folder is missing, not writable, on a read-only file system, or its disk is full.
// Empty when none of these holds.
QString writeFailureReason(const QString& path);

// The system's reason why `path` cannot be read as a document: missing, a folder,
// unreadable, or empty. Empty when none of these holds.
QString readFailureReason(const QString& path);

} // namespace FileCheck
