#include "core/FileOps.h"

#include "core/StepError.h"
#include "core/SystemError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace FileOps {

namespace {

// "Cannot VERB PATH: REASON" in the window, its fields for the command line.
[[noreturn]] void fail(const QString& verb, const QString& path, const QString& reason)
{
    throw StepError(Failure { verb, path, reason });
}

// The same with the system's reason for `err`.
[[noreturn]] void failWith(const QString& verb, const QString& path, int err)
{
    throw StepError(Failure { verb, path, SystemErrorText(err), {}, err });
}

} // namespace

int WriteAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        data += n;
        size -= n;
    }
    return 0;
}

QByteArray Sha256(const QString& path, const QByteArray& prefix)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(prefix);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

namespace {

// Opens a new private file beside `path`; it is removed unless commit() succeeds.
class Beside
{
public:
    explicit Beside(const QString& path)
        : m_path(path)
        , m_file(path + QStringLiteral(".XXXXXX"))
    {
        if (!m_file.open())
            fail(QStringLiteral("write"), m_path, m_file.errorString());
    }

    // Straight to the file, so that a failure carries the system's reason (a full disk
    // says so, not "Unknown error").
    void write(const char* data, qint64 size)
    {
        if (const int err = WriteAll(m_file.handle(), data, size))
            failWith(QStringLiteral("write"), m_path, err);
    }

    void commit()
    {
        m_file.close();
        m_file.setAutoRemove(false); // Place removes it either way
        if (const auto failure = Place(m_file.fileName(), m_path, Existing::Replace))
            throw StepError(*failure);
    }

private:
    QString m_path;
    QTemporaryFile m_file;
};

} // namespace

void ReplaceFile(const QByteArray& bytes, const QString& path)
{
    Beside file(path);
    file.write(bytes.constData(), bytes.size());
    file.commit();
}

void CopyReplacing(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        fail(QStringLiteral("read"), from, source.errorString());
    Beside target(to);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source.read(buffer.data(), buffer.size());
        if (n < 0)
            fail(QStringLiteral("read"), from, source.errorString());
        if (n == 0)
            break;
        target.write(buffer.constData(), n);
    }
    target.commit();
}

void MoveReplacing(const QString& from, const QString& to)
{
    if (const auto failure = Place(from, to, Existing::Replace))
        throw StepError(*failure);
}

namespace {

bool g_noHardLinks = false;

int RenameNoReplace(const char* from, const char* to)
{
    if (g_noHardLinks) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int HardLink(const char* from, const char* to)
{
    if (g_noHardLinks) {
        errno = EPERM;
        return -1;
    }
    return ::link(from, to);
}

std::mutex& PlacingMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Flushes the folder of a name just placed, so that the name outlives a power cut as the
// file does. The file is in place by then: a folder that cannot be synced changes nothing.
std::optional<Failure> SyncFolderOf(const QString& target)
{
    const int dir = ::open(
        QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)!::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

} // namespace

bool NearlyFull(const QString& path)
{
    // A notice needs a few dozen kilobytes.
    constexpr unsigned long long kNearlyFull = 1024 * 1024;
    struct statvfs fs
    {
    };
    return ::statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &fs) == 0
        && (unsigned long long)fs.f_bavail * fs.f_frsize < kNearlyFull;
}

int MakePrivateFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return 0;
    QDir().mkpath(QFileInfo(folder).absolutePath());
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

unsigned NewFileMode()
{
    // Read, not set and set back: umask() would change it for every thread meanwhile.
    QFile status(QStringLiteral("/proc/self/status"));
    unsigned mask = 022;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const unsigned value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = value;
            }
    }
    return 0666 & ~mask;
}

namespace {
std::mutex g_stagedMutex;
std::vector<QString> g_stagedFolders;
} // namespace

QString StagedName(const QString& target)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    {
        const std::lock_guard<std::mutex> lock(g_stagedMutex);
        if (std::find(g_stagedFolders.begin(), g_stagedFolders.end(), folder) == g_stagedFolders.end())
            g_stagedFolders.push_back(folder);
    }
    return folder + QStringLiteral("/.brindlemark-%1-XXXXXX.%2").arg(::getpid()).arg(info.suffix().toLower());
}

std::vector<QString> StagedFolders()
{
    const std::lock_guard<std::mutex> lock(g_stagedMutex);
    return g_stagedFolders;
}

void RemoveStaged(const QString& folder, qint64 owner)
{
    const QString prefix = QStringLiteral(".brindlemark-%1-").arg(owner);
    const QStringList patterns { prefix + QLatin1Char('*'),
        QStringLiteral(".~lock.") + prefix + QLatin1Char('*') };
    for (const QString& name : QDir(folder).entryList(patterns, QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        struct stat st
        {
        };
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.constData());
    }
}

void SimulateNoHardLinks(bool on)
{
    g_noHardLinks = on;
}

std::optional<Failure> Place(const QString& staged, const QString& target, Existing existing,
    const QString& action, const Check& check)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(target);
    int fd = -1;
    auto failed = [&](int err, const QString& reason = QString(), const QString& officeText = QString()) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(from.constData());
        return Failure { action, target, reason.isEmpty() ? SystemErrorText(err) : reason, officeText, err };
    };

    fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        return failed(errno);
    if (check) {
        const QString damage = check(staged);
        if (!damage.isEmpty()) {
            // A file cut short on a full disk: the disk is the reason the user can act on.
            if (NearlyFull(target))
                return failed(ENOSPC, QString(), damage);
            return failed(0, damage);
        }
    }
    struct stat st
    {
    };
    const bool replacing = ::lstat(to.constData(), &st) == 0 && S_ISREG(st.st_mode);
    const mode_t mode = replacing ? (st.st_mode & 07777) : mode_t(NewFileMode());
    // A file system without modes (FAT) refuses; its files have the mode it gives them.
    (void)!::fchmod(fd, mode);

    if (existing == Existing::Replace) {
        if (::rename(from.constData(), to.constData()) != 0)
            return failed(errno);
        ::close(fd);
        return SyncFolderOf(target);
    }

    if (RenameNoReplace(from.constData(), to.constData()) == 0) {
        ::close(fd);
        return SyncFolderOf(target);
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return failed(errno);
    // A file system without the no-replace rename: a hard link never replaces either.
    if (HardLink(from.constData(), to.constData()) == 0) {
        ::close(fd);
        ::unlink(from.constData());
        return SyncFolderOf(target);
    }
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP && errno != EMLINK)
        return failed(errno);
    // Nor hard links (FAT, exFAT): the name is taken by an exclusive create, which every
    // file system has, and the whole file renamed over it at once, so that no copy half
    // made ever stands at the target. An interruption waits for the two steps.
    {
        const std::lock_guard<std::mutex> placing(PlacingMutex());
        const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (out < 0)
            return failed(errno);
        ::close(out);
        if (::rename(from.constData(), to.constData()) != 0) {
            const int err = errno;
            ::unlink(to.constData());
            return failed(err);
        }
    }
    ::close(fd);
    return SyncFolderOf(target);
}

void HoldPlacing()
{
    PlacingMutex().lock(); // never released: the process is ending
}

bool Exists(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

bool IsFile(const QString& path)
{
    struct stat st
    {
    };
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsPlainFile(const QString& path)
{
    struct stat st
    {
    };
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Reserve(const QString& path)
{
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST)
        return false;
    failWith(QStringLiteral("create"), path, errno);
}

void Delete(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        failWith(QStringLiteral("delete"), path, errno);
}

void WriteFile(const QByteArray& bytes, const QString& path)
{
    // O_NOFOLLOW: a link planted at the path is refused rather than written through.
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        failWith(QStringLiteral("write"), path, errno);
    if (const int err = WriteAll(fd, bytes.constData(), bytes.size())) {
        ::close(fd);
        failWith(QStringLiteral("write"), path, err);
    }
    if (::close(fd) != 0)
        failWith(QStringLiteral("write"), path, errno);
}

void RemoveOfficeLock(const QString& document)
{
    const QFileInfo info(document);
    const QString lock = info.path() + QStringLiteral("/.~lock.") + info.fileName() + QLatin1Char('#');
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(lock).constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(QFile::encodeName(lock).constData());
}

void RemoveOfficeTempFiles(const QString& folder, qint64 officeProcessId, qint64 since)
{
    if (officeProcessId <= 0)
        return;
    const QStringList pattern { QStringLiteral("lu%1*.tmp").arg(officeProcessId) };
    for (const QString& name : QDir(folder).entryList(pattern, QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        struct stat st
        {
        };
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime >= since)
            ::unlink(path.constData());
    }
}

} // namespace FileOps
