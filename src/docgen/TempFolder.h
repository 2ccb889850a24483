#pragma once

#include <QString>

#include <chrono>

// The folder that holds the generation's files, without a trailing separator. Read
// afresh at every call: the variable "temp" as it stands when it is set and not empty;
// otherwise a private folder of this user (owner-only access, not a link) under
// $XDG_RUNTIME_DIR, or under the user's cache folder when there is no runtime folder.
// Throws StepError when the private folder cannot be created or made private.
QString TempFolder();

// An advisory lock that programs sharing a temporary folder take on a lock file there, so
// that one program's use of a fixed file name is not crossed by another's. Waits up to
// `bound` for another holder; throws StepError when it cannot lock. The lock file goes
// when the lock is released.
class TempFileLock
{
public:
    TempFileLock(const QString& lockFile, std::chrono::milliseconds bound);
    ~TempFileLock();
    TempFileLock(const TempFileLock&) = delete;
    TempFileLock& operator=(const TempFileLock&) = delete;

private:
    QString m_path;
    int m_fd = -1;
};
