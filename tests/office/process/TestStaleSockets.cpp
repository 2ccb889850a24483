/*
 * Exercises the cleanup of Unix-domain socket files in OfficeSockets: removeIfStale on one path,
 * the two names paths builds, and removeLeftBehind across the user's sockets in /tmp. Each case
 * makes its own files with BoundSocket and keeps the descriptor open until after the check, so a
 * listening socket is still live while the cleanup runs.
 */
#include "office/process/OfficeSockets.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket bound at `path`; listening when `listen` is set. Returns its descriptor.
int BoundSocket(const QString& path, bool listen)
{
    // The zeroed sockaddr_un leaves a terminating NUL after the copied path, and bind is what
    // creates the socket file the tests look for; on any failure the descriptor is closed and -1
    // returned.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || (listen && ::listen(fd, 1) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Only a socket of ours that nothing listens on is removed: an office's left-over socket.
class TestStaleSockets : public QObject
{
    Q_OBJECT

private slots:
    void onlyStaleSocketsGo_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        QTest::addRow("socket nothing listens on") << "stale" << true;
        QTest::addRow("socket an office listens on") << "listening" << false;
        QTest::addRow("plain file of that name") << "file" << false;
        QTest::addRow("link to a socket") << "link" << false;
    }
    void onlyStaleSocketsGo()
    {
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        // The name carries the same OSL_PIPE_ prefix that paths puts on its names; the directory
        // and everything in it go when dir is destroyed.
        const QString path = dir.path() + "/OSL_PIPE_0_x";
        int fd = -1;
        if (kind == "file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == "link") {
            // The link points at a real socket elsewhere, so a symbolic link must be kept even
            // when its target is a socket.
            fd = BoundSocket(dir.path() + "/target", false);
            QVERIFY(fd >= 0);
            QVERIFY(QFile::link(dir.path() + "/target", path));
        } else {
            fd = BoundSocket(path, kind == "listening");
            QVERIFY(fd >= 0);
        }

        OfficeSockets::removeIfStale(path);

        // A dangling link makes exists() false, so isSymLink is checked too: a path counts as
        // removed only when neither a file nor a link is left.
        QCOMPARE(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink(), removed);
        if (fd >= 0)
            ::close(fd);
    }

    void pathsNameThePipeAndTheProfile()
    {
        const QStringList paths
            = OfficeSockets::paths("brindlemark_12_ab", "file:///root/.cache/brindlemark/office/slot0");
        const QString prefix = QStringLiteral("/tmp/OSL_PIPE_%1_").arg(::getuid());
        // The name the office itself gave that profile's single-instance socket.
        QCOMPARE(paths,
            QStringList({ prefix + "brindlemark_12_ab",
                prefix + "SingleOfficeIPC_90f44113ad67a56b2c87b45aed662fad" }));
    }

    // What a program killed outright left: only the sockets named after a program that is
    // gone and that nothing listens on are removed when the next program starts its offices.
    void leftBehindByKilledPrograms()
    {
        // The child exits at once and waitpid reaps it, so gone is the pid of a process that has
        // ended.
        const pid_t gone = ::fork();
        if (gone == 0)
            ::_exit(0);
        QVERIFY(gone > 0);
        QCOMPARE(::waitpid(gone, nullptr, 0), gone);
        const QString prefix = QStringLiteral("/tmp/OSL_PIPE_%1_brindlemark_").arg(::getuid());
        const QString stale = prefix + QStringLiteral("%1_5eed0001").arg(gone);
        const QString listened = prefix + QStringLiteral("%1_5eed0002").arg(gone);
        // getppid names the process that started this test, which is still running, so its socket
        // stays although nothing listens on it.
        const QString running = prefix + QStringLiteral("%1_5eed0003").arg(::getppid());
        const int a = BoundSocket(stale, false);
        const int b = BoundSocket(listened, true);
        const int c = BoundSocket(running, false);
        QVERIFY(a >= 0 && b >= 0 && c >= 0);

        QVERIFY(OfficeSockets::removeLeftBehind() >= 1);

        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(QFileInfo::exists(listened));
        QVERIFY(QFileInfo::exists(running));
        for (int fd : { a, b, c })
            ::close(fd);
        for (const QString& path : { stale, listened, running })
            QFile::remove(path);
    }
};

QTEST_GUILESS_MAIN(TestStaleSockets)
#include "TestStaleSockets.moc"
