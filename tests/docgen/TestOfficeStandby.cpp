// Standby offices: claimed instead of started, refilled, replaced when dead, not retried
// without an office, and never outliving the program.

#include "officecheck/IsInstalled.h"
#include "office/OfficeBackend.h"
#include "TestOfficeSupport.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

// Running and not a zombie (the program's killed offices go to init to be reaped).
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text.at(close + 2) != 'Z' && text.at(close + 2) != 'X';
}

std::vector<qint64> sorted(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

class TestOfficeStandby : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void noticeUsesStandbys();
    void deadStandbyReplaced();
    void officeAbsent();
    void strayOfficeOnProfile();
    void programEnds_data();
    void programEnds();

private:
    QTemporaryDir m_dir;
    QString m_template;
    TestOfficeSupport m_office;
};

void TestOfficeStandby::initTestCase()
{
    REQUIRE_OFFICE();
    m_template = TestOfficeSupport::writeTemplate(m_dir.path());
    QVERIFY(QFileInfo(m_template).size() > 0);
    OfficeBackend::RegisterOfficeBackend();
    QCOMPARE(OfficeBackend::standbyCount(), 2);
}

void TestOfficeStandby::cleanupTestCase()
{
    OfficeBackend::ShutdownOfficeBackend();
    QVERIFY(OfficeBackend::runningProcessIds().empty());
    QVERIFY(m_office.allEnded());
}

void TestOfficeStandby::noticeUsesStandbys()
{
    TestOfficeSupport::guard([&] {
        // The first creation (the check at start) sets the standbys going.
        IsInstalled::CheckWordInstalled();
        QVERIFY(OfficeBackend::waitForStandbys(2, std::chrono::seconds(30)));
        const auto standbys = sorted(OfficeBackend::runningProcessIds());
        QCOMPARE(standbys.size(), size_t(2));

        OfficeBackend::resetStats();
        const QString doc = m_dir.filePath(QStringLiteral("notice.doc"));
        {
            Word::Application fill = m_office.create();
            Word::Document document = fill.Documents().Open(m_template, Word::Missing, true);
            TestOfficeSupport::fill(document, TestOfficeSupport::tags(), TestOfficeSupport::tags());
            document.SaveAs(doc);
            document.Close();
            fill.quit();
            // Quit returns once the office has accepted to end; the process follows at once.
            QTRY_VERIFY_WITH_TIMEOUT(!TestOfficeSupport::processRunning(m_office.processes().back()), 6000);
        }
        {
            Word::Application capture = m_office.create();
            capture.Documents().Open(doc);
            capture.ActiveDocument().Range().CopyAsPicture();
            capture.ActiveDocument().Close(Word::Document::Named { Word::wdDoNotSaveChanges });
            capture.quit();
            QTRY_VERIFY_WITH_TIMEOUT(!TestOfficeSupport::processRunning(m_office.processes().back()), 6000);
        }
        QVERIFY(!QGuiApplication::clipboard()->image().isNull());
        // Both instances were standbys; none was started while the caller waited.
        const auto used = std::vector<qint64>(m_office.processes().end() - 2, m_office.processes().end());
        QCOMPARE(sorted(used), standbys);
        QCOMPARE(OfficeBackend::stats().uiThreadLaunches, 0);
        QCOMPARE(OfficeBackend::stats().standbyClaims, 2);
        // Refilled for the next notice, with fresh processes.
        QVERIFY(OfficeBackend::waitForStandbys(2, std::chrono::seconds(30)));
        for (qint64 pid : OfficeBackend::runningProcessIds())
            QVERIFY(std::find(standbys.begin(), standbys.end(), pid) == standbys.end());
    });
}

void TestOfficeStandby::deadStandbyReplaced()
{
    TestOfficeSupport::guard([&] {
        OfficeBackend::StartStandbys();
        QVERIFY(OfficeBackend::waitForStandbys(2, std::chrono::seconds(30)));
        QVERIFY(m_office.allEnded()); // only the standbys run now
        const auto before = OfficeBackend::runningProcessIds();
        QCOMPARE(before.size(), size_t(2));
        ::kill(pid_t(before.front()), SIGKILL);

        // The dead one is dropped and a new one takes its place.
        QTRY_VERIFY_WITH_TIMEOUT(OfficeBackend::readyStandbys() == 2
                && sorted(OfficeBackend::runningProcessIds()) != sorted(before),
            30000);
        const auto after = OfficeBackend::runningProcessIds();
        QVERIFY(std::find(after.begin(), after.end(), before.front()) == after.end());

        OfficeBackend::resetStats();
        Word::Application app = m_office.create();
        QVERIFY(alive(m_office.processes().back()));
        app.Documents().Open(m_template, Word::Missing, true);
        app.quit();
        QCOMPARE(OfficeBackend::stats().uiThreadLaunches, 0);
    });
}

void TestOfficeStandby::officeAbsent()
{
    TestOfficeSupport::guard([&] {
        OfficeBackend::ShutdownOfficeBackend();
        QTemporaryDir empty;
        const QByteArray oldUnoPath = qgetenv("UNO_PATH");
        const bool hadUnoPath = qEnvironmentVariableIsSet("UNO_PATH");
        qputenv("UNO_PATH", QFile::encodeName(empty.path()));
        OfficeBackend::resetStats();
        {
            MessageRecorder boxes;
            IsInstalled::CheckWordInstalled();
            QCOMPARE(boxes.shown.size(), size_t(1));
            // Three generations' worth of creations, then time for any retry to show.
            for (int i = 0; i < 3; ++i)
                QVERIFY_THROWS_EXCEPTION(
                    Word::AutomationError, Word::CreateObject(QStringLiteral("Word.Application")));
            QTest::qWait(1500);
        }
        const OfficeBackend::Stats stats = OfficeBackend::stats();
        if (hadUnoPath)
            qputenv("UNO_PATH", oldUnoPath);
        else
            qunsetenv("UNO_PATH");
        QCOMPARE(stats.launches, 4); // each creation tries once; no standby is tried
        QCOMPARE(stats.standbyLaunches, 0);
        QVERIFY(OfficeBackend::runningProcessIds().empty());

        // Back with an office: a creation works and the standbys start again.
        Word::Application app = m_office.create();
        app.quit();
        QVERIFY(OfficeBackend::waitForStandbys(2, std::chrono::seconds(30)));
    });
}

void TestOfficeStandby::strayOfficeOnProfile()
{
    TestOfficeSupport::guard([&] {
        // An office that is not ours runs on the first profile folder without its lock.
        OfficeBackend::ShutdownOfficeBackend();
        QTemporaryDir root;
        const QString oldRoot = OfficeBackend::profileRoot();
        OfficeBackend::setProfileRoot(root.path());
        OfficeBackend::setStandbyCount(0);
        m_office.create().quit(); // makes the profile in slot0, so the stray starts at once
        const QString pipe = QStringLiteral("stray_%1").arg(QCoreApplication::applicationPid());
        QProcess stray;
        stray.start(QStringLiteral("/usr/lib/libreoffice/program/soffice.bin"),
            { "--headless", "--norestore", "--nologo",
                "-env:UserInstallation=" + QUrl::fromLocalFile(root.filePath("slot0")).toString(),
                "--accept=pipe,name=" + pipe + ";urp;" });
        QVERIFY(stray.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            QFile::exists(QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(::getuid()).arg(pipe)), 30000);

        bool worked = false;
        try {
            Word::Application app = m_office.create();
            app.Documents().Open(m_template, Word::Missing, true);
            worked = alive(m_office.processes().back()); // our own office, not the stray
            app.quit();
        } catch (const Word::AutomationError& e) {
            qWarning() << e.description();
        }
        OfficeBackend::setStandbyCount(2);
        OfficeBackend::setProfileRoot(oldRoot);
        QCOMPARE(stray.state(), QProcess::Running); // another's office is left alone
        stray.kill();
        stray.waitForFinished();
        QVERIFY(worked);
    });
}

void TestOfficeStandby::programEnds_data()
{
    QTest::addColumn<int>("signal");
    QTest::addRow("SIGKILL") << int(SIGKILL);
    QTest::addRow("SIGTERM") << int(SIGTERM);
    QTest::addRow("SIGSEGV") << int(SIGSEGV);
}

void TestOfficeStandby::programEnds()
{
    TestOfficeSupport::guard([&] {
        QFETCH(int, signal);
        QProcess host;
        host.setProgram(QStringLiteral(OFFICE_HOST));
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.start();
        QVERIFY(host.waitForStarted());
        QByteArray line;
        QTRY_VERIFY_WITH_TIMEOUT((line += host.readAllStandardOutput()).contains('\n'), 60000);
        QVERIFY2(line.startsWith("offices:"), line.constData());
        std::vector<qint64> offices;
        for (const QByteArray& pid : line.mid(8).trimmed().split(' '))
            offices.push_back(pid.toLongLong());
        QCOMPARE(offices.size(), size_t(3)); // two standbys and one application
        for (qint64 pid : offices)
            QVERIFY(alive(pid));

        ::kill(pid_t(host.processId()), signal);
        QVERIFY(host.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(offices.begin(), offices.end(), alive), 3000);
    });
}

QTEST_MAIN(TestOfficeStandby)
#include "TestOfficeStandby.moc"
