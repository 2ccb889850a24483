/*
 * Keeps two kinds of per-user file in one private folder under XDG_CONFIG_HOME (or ~/.config): a
 * 32-byte chain key for each register id, and an anchor recording the last record written to each
 * register location. key reads the key's hex file. It makes a new key, with an exclusive create,
 * only when the file is absent and the caller allows it. advance rewrites an anchor under flock,
 * and only when the new head belongs to a different register id or lies further on. Anchor files
 * are named by a hash of the location, so Parse also checks the location stored inside.
 */
#include "register/RegisterKeyring.h"

#include "core/FileOps.h"
#include "core/SystemError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kAnchorMagic = QByteArrayLiteral("brindlemark-anchor-1");

QString Folder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset or relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/brindlemark/registers");
}

bool MakeFolder(QString* error)
{
    // After the folder is made it is remembered, so later calls skip the system call. The isDir
    // check makes it again if it has since vanished.
    static QString made; // once per process and folder: every record anchors
    const QString folder = Folder();
    if (folder == made && QFileInfo(folder).isDir())
        return true;
    if (const int failed = FileOps::MakePrivateFolder(folder)) {
        *error = SystemErrorText(failed);
        return false;
    }
    made = folder;
    return true;
}

QByteArray ReadAll(const QString& path, int* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.error() == QFileDevice::OpenError && !f.exists() ? ENOENT : EACCES;
        return {};
    }
    *error = 0;
    return f.readAll();
}

} // namespace

namespace RegisterKeyring {

QString keyPath(const QString& registerId)
{
    return Folder() + QLatin1Char('/') + registerId + QStringLiteral(".key");
}

QByteArray key(const QString& registerId, bool create, QString* error)
{
    const QString path = keyPath(registerId);
    int readError = 0;
    const QByteArray hex = ReadAll(path, &readError).trimmed();
    const QByteArray bytes = QByteArray::fromHex(hex);
    // A key is accepted only if the read succeeded and the hex decodes to exactly 32 bytes.
    if (readError == 0 && bytes.size() == 32)
        return bytes;
    // Only a missing file with create set goes on to make a key. A file that was read but has the
    // wrong length is reported as damaged and is not replaced. Any other read failure is reported
    // as unreadable. A missing file without create is reported as not on this machine.
    if (readError == 0 || !create || readError != ENOENT) {
        *error = readError == ENOENT ? QStringLiteral("its key %1 is not on this machine").arg(path)
            : readError != 0         ? QStringLiteral("its key %1 cannot be read").arg(path)
                                     : QStringLiteral("its key %1 is damaged").arg(path);
        return {};
    }
    if (!MakeFolder(error))
        return {};
    QByteArray made(32, Qt::Uninitialized);
    // The 32 bytes are filled as eight 32-bit words from the system generator.
    QRandomGenerator::system()->generate(
        reinterpret_cast<quint32*>(made.data()), reinterpret_cast<quint32*>(made.data() + made.size()));
    // A key is made once: a program that made one at the same moment keeps its own.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Another process created the file first. Its key is read with create false, so this
        // branch cannot recurse a second time.
        if (errno == EEXIST)
            return key(registerId, false, error);
        *error = QStringLiteral("its key cannot be made in %1: %2").arg(Folder(), SystemErrorText(errno));
        return {};
    }
    const QByteArray text = made.toHex() + '\n';
    // fsync makes the key reach the disk before it is returned for use.
    const bool written
        = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    // errno is saved before close can overwrite it.
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(QFile::encodeName(path).constData());
        *error
            = QStringLiteral("its key cannot be made in %1: %2").arg(Folder(), SystemErrorText(writeErrno));
        return {};
    }
    return made;
}

void discard(const QString& registerId)
{
    // The guard against an empty id keeps the call from removing a file named just ".key".
    if (!registerId.isEmpty())
        QFile::remove(keyPath(registerId));
}

QString anchorPath(const QString& location)
{
    // The first 24 hex characters of the location's SHA-256 name the anchor file.
    const QByteArray name
        = QCryptographicHash::hash(location.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return Folder() + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".head");
}

// The head in an anchor's text.
static Head Parse(const QByteArray& text, const QString& location)
{
    // Layout: the magic line, the location, the register id, then "lastId hash". Anything else
    // yields an empty Head, which reads as nothing anchored.
    const QList<QByteArray> lines = text.split('\n');
    Head head;
    if (lines.size() < 4 || lines[0] != kAnchorMagic || QString::fromUtf8(lines[1]) != location)
        return head;
    const QList<QByteArray> last = lines[3].split(' ');
    head.registerId = QString::fromLatin1(lines[2]);
    // A missing or non-numeric id becomes 0.
    head.lastId = last.value(0).toLongLong();
    head.hash = QString::fromLatin1(last.value(1));
    return head;
}

Head anchor(const QString& location)
{
    int readError = 0;
    // Read errors are ignored: a missing or unreadable anchor gives the same empty head as no
    // anchor at all.
    return Parse(ReadAll(anchorPath(location), &readError), location);
}

bool advance(const QString& location, const Head& head, QString* error)
{
    if (!MakeFolder(error))
        return false;
    // Written in place under a lock on the file itself: a rename for every record would
    // make the file system write it out at once, and the anchor is a line, not a document.
    const int fd
        = ::open(QFile::encodeName(anchorPath(location)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = SystemErrorText(errno);
        return false;
    }
    // The lock is retried when a signal interrupts it, and it is released by the close below.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
    char buffer[4096];
    const ssize_t size = ::pread(fd, buffer, sizeof buffer, 0);
    // At most 4096 bytes are read, and a failed read counts as empty content.
    const Head now = Parse(QByteArray(buffer, int(std::max<ssize_t>(size, 0))), location);
    bool ok = true;
    // For the same register id, an anchor at 12 is left alone for a head of 10 and rewritten for a
    // head of 13. A different id is rewritten in either case.
    if (now.registerId != head.registerId || now.lastId < head.lastId) {
        const QByteArray text = kAnchorMagic + '\n' + location.toUtf8() + '\n' + head.registerId.toLatin1()
            + '\n' + QByteArray::number(head.lastId) + ' ' + head.hash.toLatin1() + '\n';
        ok = ::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size()
            && (size == text.size() || ::ftruncate(fd, text.size()) == 0);
        if (!ok)
            *error = SystemErrorText(errno);
    }
    ::close(fd);
    return ok;
}

} // namespace RegisterKeyring
