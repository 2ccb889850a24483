/*
 * Gives the generation a folder for its files and coordinates the programs that share it.
 * TempFolder returns the "temp" variable when it is set and not empty. Otherwise it builds a
 * private path, creates or checks that folder, and joins it once per process. The TempFolderRun
 * made on joining keeps a shared flock on ".runs.lock" for as long as the process lasts.
 * TempFileLock is separate: it gives one program exclusive use of a lock file, retrying every 20
 * ms until a deadline.
 */
#include "docgen/TempFolder.h"

#include "core/StepError.h"
#include "core/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QString PrivateFolderPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder is used only when it is absolute and already exists; its "brindlemark"
    // subfolder is made later by MakePrivateFolder.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime) + QStringLiteral("/brindlemark");

    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    const QString parent = QDir::cleanPath(cache) + QStringLiteral("/brindlemark");
    // Only the parent is made here, with default permissions; the "tmp" folder inside it is the
    // one made owner-only.
    QDir().mkpath(parent);
    return parent + QStringLiteral("/tmp");
}

// Creates `path` with owner-only access, or checks the folder already there: ours, a
// real folder rather than a link, and closed to group and others (tightened if not).
void MakePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is accepted so that an existing folder goes on to the ownership and mode checks
    // below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw StepError(
            QStringLiteral("Cannot create the temporary folder %1: %2").arg(path, SystemErrorText(errno)));

    // O_NOFOLLOW makes a link at the path fail with ELOOP, and O_DIRECTORY makes a non-folder fail
    // with ENOTDIR.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP || err == ENOTDIR)
            throw StepError(QStringLiteral("The temporary folder %1 is a link or not a folder").arg(path));
        throw StepError(
            QStringLiteral("Cannot open the temporary folder %1: %2").arg(path, SystemErrorText(err)));
    }
    struct stat st
    {
    };
    QString problem;
    // The checks use the open descriptor, so they apply to the folder actually opened. For
    // example, mode 0755 & 077 is 055, so the folder is tightened to 0700.
    if (::fstat(fd, &st) != 0)
        problem
            = QStringLiteral("Cannot examine the temporary folder %1: %2").arg(path, SystemErrorText(errno));
    else if (st.st_uid != ::geteuid())
        problem = QStringLiteral("The temporary folder %1 belongs to another user").arg(path);
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        problem = QStringLiteral("Cannot make the temporary folder %1 private: %2")
                      .arg(path, SystemErrorText(errno));
    ::close(fd);
    if (!problem.isEmpty())
        throw StepError(problem);
}

constexpr const char* kRunsLock = ".runs.lock";

// Joins the private folder once per process and folder; the hold lasts as long as the
// process.
void JoinPrivateFolder(const QString& path)
{
    // The map lives until the program ends, so each run, and its shared lock, is never released
    // early; a repeated path adds nothing.
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<TempFolderRun>> runs;
    std::lock_guard<std::mutex> lock(mutex);
    if (!runs.count(path))
        runs.emplace(path, std::make_unique<TempFolderRun>(path));
}

} // namespace

TempFolderRun::TempFolderRun(const QString& folder)
{
    const QString lockFile = folder + QLatin1Char('/') + QLatin1String(kRunsLock);
    m_fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return; // nothing is removed without knowing that no run holds the folder
    // The exclusive try succeeds only when no other process holds the shared lock. Only then are
    // the leftover files removed, with the lock file kept and subfolders left alone.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (name != QLatin1String(kRunsLock))
                dir.remove(name);
    }
    ::flock(m_fd, LOCK_SH);
}

TempFolderRun::~TempFolderRun()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString TempFolder()
{
    // An empty "temp" would put the files at the root of the file system.
    const QString configured = qEnvironmentVariable("temp");
    if (!configured.isEmpty())
        return configured;

    const QString path = PrivateFolderPath();
    MakePrivateFolder(path);
    JoinPrivateFolder(path);
    return path;
}

TempFileLock::TempFileLock(const QString& lockFile, std::chrono::milliseconds bound)
    : m_path(lockFile)
{
    const QByteArray native = QFile::encodeName(lockFile);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Each attempt reopens the path, because the previous holder unlinks the file as it
        // releases it.
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw StepError(QStringLiteral("Cannot lock %1: %2").arg(lockFile, SystemErrorText(errno)));
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before us removes the file as it lets go: ours must still be the
            // file at the path, or the lock guards nothing.
            struct stat held {}, current {};
            if (::fstat(fd, &held) == 0 && ::lstat(native.constData(), &current) == 0
                && held.st_dev == current.st_dev && held.st_ino == current.st_ino) {
                m_fd = fd;
                return;
            }
            ::close(fd);
            continue;
        }
        const int err = errno;
        ::close(fd);
        // Only "already locked" is waited out; any other flock error is thrown at once.
        if (err != EWOULDBLOCK)
            throw StepError(QStringLiteral("Cannot lock %1: %2").arg(lockFile, SystemErrorText(err)));
        // The deadline is checked after a failed attempt, so even a zero bound gets one attempt.
        if (std::chrono::steady_clock::now() >= deadline)
            throw StepError(QStringLiteral("Another program kept %1 locked for %2 seconds")
                                .arg(lockFile)
                                .arg(std::chrono::duration_cast<std::chrono::seconds>(bound).count()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The file is unlinked while the lock is still held, so a waiter that opened the old file finds
// that its inode no longer matches and tries again.
TempFileLock::~TempFileLock()
{
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}
