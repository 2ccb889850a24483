/*
 * File-system helpers: the program's folder, an existence test, a raw byte write and removal of an
 * office lock file. A failed write throws StepError with the system's reason.
 */
#include "Main.h"

#include "ReportingProcedure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Main {

QString ProgramFolder()
{
    QString dir = QCoreApplication::applicationDirPath();
    // Trailing slashes are dropped, but a lone root "/" stays because the size must exceed one.
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st {};
    // stat follows links, so a link counts only when its target exists.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

void WriteBytesToFile(const QByteArray& bytes, const QString& path)
{
    // O_NOFOLLOW: a link planted at the path is refused rather than written through.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        throw StepError(QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    qint64 done = 0;
    // Loops because write may take fewer bytes than asked; EINTR retries the same range.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved first because close may change it.
            const int err = errno;
            ::close(fd);
            throw StepError(QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
        }
        done += n;
    }
    if (::close(fd) != 0)
        throw StepError(QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

void RemoveOfficeLock(const QString& document)
{
    const QFileInfo info(document);
    // For /d/n.odt the lock is /d/.~lock.n.odt#. lstat does not follow links, so only a plain file
    // by that name is removed, and a failed unlink is ignored.
    const QString lock = info.path() + QStringLiteral("/.~lock.") + info.fileName() + QLatin1Char('#');
    struct stat st {};
    if (::lstat(QFile::encodeName(lock).constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(QFile::encodeName(lock).constData());
}

} // namespace Main
