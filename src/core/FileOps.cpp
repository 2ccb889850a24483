#include "core/FileOps.h"

#include "core/StepError.h"
#include "core/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileOps {

namespace {

[[noreturn]] void fail(const QString& verb, const QString& path, const QString& reason)
{
    throw StepError(QStringLiteral("Cannot %1 %2: %3").arg(verb, path, reason));
}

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
        const int fd = m_file.handle();
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail(QStringLiteral("write"), m_path, SystemErrorText(n < 0 ? errno : ENOSPC));
            data += n;
            size -= n;
        }
    }

    void commit()
    {
        m_file.close();
        MoveReplacing(m_file.fileName(), m_path);
        m_file.setAutoRemove(false);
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
    const int fd = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("write"), to, SystemErrorText(errno));
    const bool synced = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!synced)
        fail(QStringLiteral("write"), to, SystemErrorText(err));
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail(QStringLiteral("write"), to, SystemErrorText(errno));
}

bool Exists(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

bool IsFile(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsPlainFile(const QString& path)
{
    struct stat st {};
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
    fail(QStringLiteral("create"), path, SystemErrorText(errno));
}

void Delete(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        fail(QStringLiteral("delete"), path, SystemErrorText(errno));
}

void WriteFile(const QByteArray& bytes, const QString& path)
{
    // O_NOFOLLOW: a link planted at the path is refused rather than written through.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        throw StepError(QStringLiteral("Cannot write %1: %2").arg(path, SystemErrorText(errno)));
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            throw StepError(QStringLiteral("Cannot write %1: %2").arg(path, SystemErrorText(err)));
        }
        done += n;
    }
    if (::close(fd) != 0)
        throw StepError(QStringLiteral("Cannot write %1: %2").arg(path, SystemErrorText(errno)));
}

void RemoveOfficeLock(const QString& document)
{
    const QFileInfo info(document);
    const QString lock = info.path() + QStringLiteral("/.~lock.") + info.fileName() + QLatin1Char('#');
    struct stat st {};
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
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime >= since)
            ::unlink(path.constData());
    }
}

} // namespace FileOps
