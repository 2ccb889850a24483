// The named sockets of the program's offices in the system's temporary folder: gone when
// the program ends, however its offices end.

#include "NoticeSession.h"
#include "OfficeTest.h"
#include "app/MainWindow.h"
#include "office/OfficeBackend.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// LibreOffice's socket names: "OSL_PIPE_<uid>_" and the pipe's name, in /tmp (or /var/tmp
// when /tmp cannot be written). A profile's single-instance check listens on
// "SingleOfficeIPC_" and an MD5 of the profile's URL in UTF-16, each byte in hex without
// leading zero.
QString singleInstanceName(const QString& profile)
{
    const QString url = QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded);
    QByteArray utf16;
    for (QChar c : url)
        utf16.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    QString hex;
    for (unsigned char b : QCryptographicHash::hash(utf16, QCryptographicHash::Md5))
        hex += QString::number(b, 16);
    return QStringLiteral("SingleOfficeIPC_") + hex;
}

// The sockets left by the offices of program `pid` with profiles under `profileRoot`.
QStringList socketsOf(qint64 pid, const QString& profileRoot)
{
    const QString prefix = QStringLiteral("OSL_PIPE_%1_").arg(::getuid());
    QStringList names { prefix + QStringLiteral("brindlemark_%1_*").arg(pid) };
    for (const QString& slot : QDir(profileRoot).entryList({ QStringLiteral("slot*") }, QDir::Dirs))
        names << prefix + singleInstanceName(profileRoot + QLatin1Char('/') + slot);
    QStringList found;
    for (const QString& dir : { QStringLiteral("/tmp"), QStringLiteral("/var/tmp") })
        for (const QString& name : QDir(dir).entryList(names, QDir::System | QDir::Files | QDir::Hidden))
            found << dir + QLatin1Char('/') + name;
    return found;
}

// The pipe an office accepts the program on, from its command line.
QString acceptSocketOf(qint64 office)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(office));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& arg : cmdline.readAll().split('\0'))
        if (arg.startsWith("--accept=pipe,name="))
            return QStringLiteral("/tmp/OSL_PIPE_%1_").arg(::getuid())
                + QString::fromLocal8Bit(arg.mid(19, arg.indexOf(';') - 19));
    return {};
}

} // namespace

class TestOfficeSockets : public QObject
{
    Q_OBJECT

    QTemporaryDir m_profiles;

private slots:
    void initTestCase()
    {
        REQUIRE_OFFICE();
        OfficeBackend::setProfileRoot(m_profiles.path());
        OfficeBackend::RegisterOfficeBackend();
    }

    // An office killed while the program runs leaves no socket once it is replaced.
    void killedOfficeLeavesNoSocket()
    {
        NoticeSession s;
        s.start(false);
        s.fillSample();
        QVERIFY(s.click());
        s.back();
        QVERIFY(OfficeBackend::waitForStandbys(1, 60s));
        const qint64 office = OfficeBackend::idleProcessIds().front();
        const QString accept = acceptSocketOf(office);
        QVERIFY(QFileInfo::exists(accept));

        ::kill(pid_t(office), SIGKILL);

        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(accept), OfficeTest::kEventuallyMs);
        QVERIFY(s.click());
        QCOMPARE(s.boxes.reports(), QStringList());
        s.back();
    }

    // The program's normal close (its close button) ends its offices and their sockets.
    void normalCloseLeavesNoSocket()
    {
        NoticeSession s;
        MainWindow& form = s.start(false);
        s.fillSample();
        QVERIFY(s.click());
        s.back();
        QVERIFY(!socketsOf(::getpid(), m_profiles.path()).isEmpty());

        form.close();
        OfficeBackend::ShutdownOfficeBackend(); // what the end of the event loop runs

        const QStringList left = socketsOf(::getpid(), m_profiles.path());
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    }

    // SIGTERM closes the program as its close button does: its offices' sockets go too.
    void terminatedProgramLeavesNoSocket()
    {
        QTemporaryDir config;
        QTemporaryDir cache;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(BRINDLEMARK_EXE), {});
        QVERIFY(program.waitForStarted());
        const QString root = cache.path() + QStringLiteral("/brindlemark/office");
        QTRY_VERIFY_WITH_TIMEOUT(socketsOf(program.processId(), root).size() >= 2, 60000);

        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 0);
        const QStringList left = socketsOf(program.processId(), root);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    }
};

QTEST_MAIN(TestOfficeSockets)
#include "TestOfficeSockets.moc"
