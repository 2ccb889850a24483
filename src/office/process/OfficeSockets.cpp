/*
 * Works out which sockets an office leaves in /tmp or /var/tmp and deletes the stale ones. paths
 * builds the accepting pipe's path and, when there is a profile, the single-instance path.
 * remember stores these per process id under g_mutex, and removeFor takes them out of the map
 * before checking them, so no check runs under the lock. removeIfStale is the only place that
 * unlinks anything, and it does so only for a socket of this user that refuses connections.
 * removeLeftBehind scans the folder for accepting sockets named after programs that are gone and
 * sends each through that same check.
 */
#include "office/process/OfficeSockets.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace OfficeSockets {

namespace {

// Guards g_sockets, which remember and removeFor both change.
std::mutex g_mutex;
// Socket paths for each office pid. An entry lasts from remember until removeFor takes it, and a
// second remember for the same pid replaces it.
std::map<pid_t, QStringList> g_sockets;

// Where the office's runtime puts its sockets: /tmp, or /var/tmp when /tmp cannot be
// written; never $TMPDIR.
QString socketFolder()
{
    // Checked on every call, so each caller looks in the folder the rule picks at that moment.
    return ::access("/tmp", W_OK) == 0 ? QStringLiteral("/tmp") : QStringLiteral("/var/tmp");
}

// The office names its single-instance socket after an MD5 of the profile URL's UTF-16
// code units, each byte in hex without a leading zero.
QString singleInstanceName(const QString& profileUrl)
{
    // Little-endian: each code unit gives its low byte and then its high byte, e.g. 'A' (0x0041)
    // gives 0x41, 0x00.
    QByteArray utf16;
    utf16.reserve(profileUrl.size() * 2);
    for (const QChar c : profileUrl)
        utf16.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    QString hex;
    for (const unsigned char b : QCryptographicHash::hash(utf16, QCryptographicHash::Md5))
        hex += QString::number(b, 16);
    return QStringLiteral("SingleOfficeIPC_") + hex;
}

bool listenedOn(const QByteArray& path)
{
    sockaddr_un address {};
    // sun_path must also hold the terminating zero that the zero-filled struct supplies, so a path
    // this long cannot be tested and counts as in use.
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return true; // cannot ask: keep it
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    // Only a refused or missing socket counts as unused. Any other failure keeps the socket, so an
    // unclear answer does not lead to an unlink.
    const bool refused = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        && (errno == ECONNREFUSED || errno == ENOENT);
    ::close(fd);
    return !refused;
}

} // namespace

QStringList paths(const QString& pipeName, const QString& profileUrl)
{
    // E.g. uid 1000 with /tmp writable gives "/tmp/OSL_PIPE_1000_" followed by the pipe name.
    const QString prefix = socketFolder() + QStringLiteral("/OSL_PIPE_%1_").arg(::getuid());
    QStringList out { prefix + pipeName };
    if (!profileUrl.isEmpty())
        out << prefix + singleInstanceName(profileUrl);
    return out;
}

void remember(pid_t pid, const QString& pipeName, const QString& profileUrl)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sockets[pid] = paths(pipeName, profileUrl);
}

void removeFor(pid_t pid)
{
    QStringList sockets;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto it = g_sockets.find(pid);
        if (it == g_sockets.end())
            return;
        // Moved out under the lock and checked after it is released, because each check connects
        // to a socket.
        sockets = std::move(it->second);
        g_sockets.erase(it);
    }
    for (const QString& path : sockets)
        removeIfStale(path);
}

void removeIfStale(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    // lstat does not follow a symlink, so a link never passes as a socket. Non-sockets and sockets
    // of other users are left alone.
    if (::lstat(native.constData(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
        return;
    if (!listenedOn(native))
        ::unlink(native.constData());
}

int removeLeftBehind()
{
    // The accepting pipe is named "brindlemark_<program's pid>_<random hex>".
    const QString prefix = QStringLiteral("OSL_PIPE_%1_brindlemark_").arg(::getuid());
    // Anchored: the pid must be all digits and the rest lowercase hex, so any other name with the
    // same prefix is skipped.
    static const QRegularExpression name(QStringLiteral("^(\\d+)_[0-9a-f]+$"));
    const QDir folder(socketFolder());
    int removed = 0;
    // QDir::System is needed for sockets to appear in the listing at all.
    for (const QString& entry : folder.entryList({ prefix + QLatin1Char('*') }, QDir::System | QDir::Hidden)) {
        const QRegularExpressionMatch m = name.match(entry.mid(prefix.size()));
        if (!m.hasMatch())
            continue;
        // kill with signal 0 only tests whether the process exists. Only ESRCH lets the check go
        // on: EPERM means a process of another user holds that number. Zero and negative numbers
        // would address process groups, so they are skipped.
        const pid_t program = pid_t(m.captured(1).toLongLong());
        // A program that still runs removes its own; a reused number keeps the socket.
        if (program <= 0 || program == ::getpid() || ::kill(program, 0) == 0 || errno != ESRCH)
            continue;
        const QString path = folder.filePath(entry);
        removeIfStale(path);
        // Counted only if the file is really gone afterwards, so a socket still listened on, or a
        // failed unlink, is not counted.
        removed += QFileInfo::exists(path) ? 0 : 1;
    }
    return removed;
}

} // namespace OfficeSockets
