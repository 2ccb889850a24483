#pragma once

#include <QString>

#include <chrono>

// The folder that holds the generation's files, without a trailing separator. Read
// afresh at every call: the variable "temp" as it stands when it is set and not empty;
// otherwise a private folder of this user (owner-only access, not a link) under
// $XDG_RUNTIME_DIR, or under the user's cache folder when there is no runtime folder.
// Throws StepError when the private folder cannot be created or made private. The first
// use of the private folder in a process joins it as a TempFolderRun.
QString TempFolder();

// A run's hold on the private temporary folder, kept while the run lasts (a shared lock on
// a hidden file there, which ends with the process however it ends). A run that finds no
// other run of this user holding the folder first removes what dead runs left in it: a
// notice's working copy holds an employee's name.
class TempFolderRun
{
public:
    explicit TempFolderRun(const QString& folder);
    ~TempFolderRun();
    TempFolderRun(const TempFolderRun&) = delete;
    TempFolderRun& operator=(const TempFolderRun&) = delete;

private:
    int m_fd = -1;
};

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
