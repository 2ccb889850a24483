// Office processes serve creation after creation: kept clean, checked before being handed
// out, replaced when they die, stop or wear out, and never outliving the program.

#include "core/Clock.h"
#include "officecheck/IsInstalled.h"
#include "office/OfficeBackend.h"
#include "OfficeTest.h"
#include "TestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <unistd.h>

using OfficeTest::processAlive;

class TestOfficeStandby : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void oneOfficeServesNoticesInTurn();
    void badIdleOfficeIsReplaced_data();
    void badIdleOfficeIsReplaced();
    void recycling();
    void officeAbsent();
    void strayOfficeOnProfile();
    void programEnds_data();
    void programEnds();

private:
    struct Notice
    {
        QString file;
        qint64 fill = 0; // negative when its office held another document
        qint64 capture = 0;
    };
    Notice notice(const QStringList& values);

    QTemporaryDir m_dir;
    QTemporaryDir m_temp; // the program's temporary folder
    QString m_template;
    OfficeTest::Offices m_office;
};

void TestOfficeStandby::initTestCase()
{
    REQUIRE_OFFICE();
    m_template = OfficeTest::writeTemplate(m_dir.path());
    QVERIFY(QFileInfo(m_template).size() > 0);
    qputenv("temp", QFile::encodeName(m_temp.path()));
    OfficeBackend::RegisterOfficeBackend();
    QCOMPARE(OfficeBackend::standbyCount(), 1);
}

void TestOfficeStandby::cleanupTestCase()
{
    OfficeBackend::ShutdownOfficeBackend();
    QVERIFY(OfficeBackend::runningProcessIds().empty());
    QVERIFY(m_office.allEnded());
}

// Makes one notice with `values` and its picture through the program's fill: one
// instance fills and saves, a second pictures it.
TestOfficeStandby::Notice TestOfficeStandby::notice(const QStringList& values)
{
    int open = -1;
    qint64 capture = 0;
    OfficeBackend::setCallHook([&](qint64 pid, const QString& member) {
        // Nothing of an earlier notice is open in the process.
        if (member == QLatin1String("StoryRanges") && open < 0)
            open = OfficeBackend::documentCount(pid);
        if (member == QLatin1String("CopyAsPicture"))
            capture = pid;
    });
    const OfficeTest::Fill fill = m_office.fill(m_template, values, true);
    OfficeBackend::setCallHook(nullptr);
    if (!fill.reports.isEmpty() || fill.picture.isNull())
        throw std::runtime_error("no notice with its picture: " + fill.reports.join(QLatin1Char('\n')).toStdString());
    return { fill.notice, open == 1 ? fill.office : -fill.office, capture };
}

// One process serves the fill and the capture of notice after notice, and nothing of
// one notice reaches the next.
void TestOfficeStandby::oneOfficeServesNoticesInTurn()
{
    OfficeTest::guard([&] {
        IsInstalled::CheckWordInstalled(); // the first creation; its process then waits
        QVERIFY(OfficeBackend::waitForStandbys(1, std::chrono::seconds(30)));
        const auto waiting = OfficeBackend::idleProcessIds();
        QCOMPARE(waiting.size(), size_t(1));
        OfficeBackend::resetStats();

        QStringList first, second;
        for (int i = 0; i < OfficeTest::tags().size(); ++i) {
            first << QStringLiteral("first%1").arg(i);
            second << QStringLiteral("second%1").arg(i);
        }
        const auto [a, fillA, captureA] = notice(first);
        const auto [b, fillB, captureB] = notice(second);
        QCOMPARE(std::vector<qint64>({ fillA, captureA, fillB, captureB }), std::vector<qint64>(4, waiting[0]));
        const QString textA = OfficeTest::catdoc(a), textB = OfficeTest::catdoc(b);
        for (int i = 0; i < first.size(); ++i) {
            QVERIFY(textA.contains(first[i]) && !textA.contains(second[i]));
            QVERIFY(textB.contains(second[i]) && !textB.contains(first[i]));
        }
        QCOMPARE(OfficeBackend::stats().uiThreadLaunches, 0);
        QCOMPARE(OfficeBackend::stats().standbyClaims, 4);
        QCOMPARE(OfficeBackend::stats().launches, 0);
        QCOMPARE(OfficeBackend::idleProcessIds(), waiting);
    });
}

// A process that dies or stops while it waits is never handed out: the next creation
// gets a fresh one without waiting for the call bound.
void TestOfficeStandby::badIdleOfficeIsReplaced_data()
{
    QTest::addColumn<int>("signal");
    QTest::addRow("killed") << int(SIGKILL);
    QTest::addRow("stopped") << int(SIGSTOP);
}

void TestOfficeStandby::badIdleOfficeIsReplaced()
{
    OfficeTest::guard([&] {
        QFETCH(int, signal);
        OfficeBackend::StartStandbys();
        QVERIFY(OfficeBackend::waitForStandbys(1, std::chrono::seconds(30)));
        const qint64 idle = OfficeBackend::idleProcessIds().front();
        if (signal == SIGSTOP)
            QVERIFY(OfficeTest::stopProcess(idle));
        else
            ::kill(pid_t(idle), signal);
        const auto [file, fill, capture] = notice(OfficeTest::tags());
        QVERIFY(fill > 0 && fill != idle && capture == fill);
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(idle), OfficeTest::kEventuallyMs);
    });
}

// A process is replaced after its number of creations and after a timed-out call.
void TestOfficeStandby::recycling()
{
    OfficeTest::guard([&] {
        QVERIFY(OfficeBackend::waitForStandbys(1, std::chrono::seconds(30)));
        const qint64 used = OfficeBackend::idleProcessIds().front();
        qint64 last = used;
        int served = 0;
        while (last == used && served <= 60) {
            Word::Application app = m_office.create();
            last = m_office.processes().back();
            served += last == used;
            app.quit();
        }
        QVERIFY2(served <= 50, qPrintable(QString::number(served)));
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(used), OfficeTest::kEventuallyMs);

        // A call that times out: that process is not used again.
        OfficeBackend::setCallTimeout(std::chrono::seconds(2));
        Word::Application app = m_office.create();
        const qint64 hung = m_office.processes().back();
        OfficeBackend::setCallHook([&](qint64 pid, const QString& member) {
            if (member == QLatin1String("Open") && pid == hung)
                QVERIFY(OfficeTest::stopProcess(pid));
        });
        QVERIFY_THROWS_EXCEPTION(Word::AutomationError, app.Documents().Open(m_template, Word::Missing, true));
        OfficeBackend::setCallHook(nullptr);
        OfficeBackend::setCallTimeout(std::chrono::seconds(60));
        Word::Application next = m_office.create();
        QVERIFY(m_office.processes().back() != hung);
        next.quit();
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(hung), OfficeTest::kEventuallyMs);
    });
}

void TestOfficeStandby::officeAbsent()
{
    OfficeTest::guard([&] {
        OfficeBackend::ShutdownOfficeBackend();
        // The pool's back-off runs on this clock, moved by hand (set while no pool thread runs).
        static std::atomic<double> now { 1000 };
        Clock::setMonotonic([] { return now.load(); });
        QTemporaryDir empty;
        const QByteArray oldUnoPath = qgetenv("UNO_PATH");
        const bool hadUnoPath = qEnvironmentVariableIsSet("UNO_PATH");
        qputenv("UNO_PATH", QFile::encodeName(empty.path()));
        OfficeBackend::resetStats();
        int early = 0;
        {
            MessageRecorder boxes;
            IsInstalled::CheckWordInstalled();
            QCOMPARE(boxes.shown.size(), size_t(1));
            // Three generations' worth of creations: each tries once, and the pool's own
            // tries wait their growing turn (at most the one begun at the first creation).
            for (int i = 0; i < 3; ++i)
                QVERIFY_THROWS_EXCEPTION(
                    Word::AutomationError, Word::CreateObject(QStringLiteral("Word.Application")));
            early = OfficeBackend::stats().standbyLaunches;
            QVERIFY(early <= 1);
            // Past the longest turn the pool tries once more, and then waits again.
            now = now + 61;
            QTRY_COMPARE_WITH_TIMEOUT(OfficeBackend::stats().standbyLaunches, early + 1, OfficeTest::kEventuallyMs);
        }
        OfficeBackend::ShutdownOfficeBackend();
        Clock::setMonotonic(nullptr);
        const OfficeBackend::Stats stats = OfficeBackend::stats();
        if (hadUnoPath)
            qputenv("UNO_PATH", oldUnoPath);
        else
            qunsetenv("UNO_PATH");
        QCOMPARE(stats.standbyLaunches, early + 1);
        QCOMPARE(stats.launches, 4 + stats.standbyLaunches);
        QVERIFY(OfficeBackend::runningProcessIds().empty());

        // Back with an office: a creation works and its process then waits for the next.
        Word::Application app = m_office.create();
        app.quit();
        QVERIFY(OfficeBackend::waitForStandbys(1, std::chrono::seconds(30)));
    });
}

void TestOfficeStandby::strayOfficeOnProfile()
{
    OfficeTest::guard([&] {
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
            worked = processAlive(m_office.processes().back()); // our own office, not the stray
            app.quit();
        } catch (const Word::AutomationError& e) {
            qWarning() << e.description();
        }
        OfficeBackend::setStandbyCount(1);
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
    OfficeTest::guard([&] {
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
        QCOMPARE(offices.size(), size_t(2)); // one waiting and one application
        for (qint64 pid : offices)
            QVERIFY(processAlive(pid));

        ::kill(pid_t(host.processId()), signal);
        QVERIFY(host.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(offices.begin(), offices.end(), processAlive), 3000);
    });
}

QTEST_MAIN(TestOfficeStandby)
#include "TestOfficeStandby.moc"
