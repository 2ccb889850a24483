/*
 * Picks the folder for generation files. When "temp" is unset, it builds a per-user path and then
 * creates or vets that folder through a descriptor opened without following links. Every problem
 * becomes a StepError.
 */
#include "TempFolder.h"

#include "ReportingProcedure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemMessage(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString PrivateFolderPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime) + QStringLiteral("/brindlemark");

    // With no cache location, the folder falls back to ~/.cache. Only this branch adds a "tmp"
    // level below "brindlemark", and that parent is made first.
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    const QString parent = QDir::cleanPath(cache) + QStringLiteral("/brindlemark");
    QDir().mkpath(parent);
    return parent + QStringLiteral("/tmp");
}

// Creates `path` with owner-only access, or checks the folder already there: ours, a
// real folder rather than a link, and closed to group and others (tightened if not).
void MakePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing entry (EEXIST) is not an error here; the checks below decide whether it can be
    // used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw StepError(
            QStringLiteral("Cannot create the temporary folder %1: %2").arg(path, SystemMessage(errno)));

    // O_NOFOLLOW makes a link at `path` fail with ELOOP, and O_DIRECTORY makes a file fail with
    // ENOTDIR. The checks below run on this descriptor, so they examine the very folder that was
    // opened.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP || err == ENOTDIR)
            throw StepError(QStringLiteral("The temporary folder %1 is a link or not a folder").arg(path));
        throw StepError(
            QStringLiteral("Cannot open the temporary folder %1: %2").arg(path, SystemMessage(err)));
    }
    struct stat st
    {
    };
    QString problem;
    if (::fstat(fd, &st) != 0)
        problem
            = QStringLiteral("Cannot examine the temporary folder %1: %2").arg(path, SystemMessage(errno));
    else if (st.st_uid != ::geteuid())
        problem = QStringLiteral("The temporary folder %1 belongs to another user").arg(path);
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        problem = QStringLiteral("Cannot make the temporary folder %1 private: %2")
                      .arg(path, SystemMessage(errno));
    ::close(fd);
    if (!problem.isEmpty())
        throw StepError(problem);
}

} // namespace

QString TempFolder()
{
    // An empty "temp" would put the files at the root of the file system.
    const QString configured = qEnvironmentVariable("temp");
    if (!configured.isEmpty())
        return configured;

    const QString path = PrivateFolderPath();
    MakePrivateFolder(path);
    return path;
}
