// An office that dies or hangs during use: the call fails with a clear description, at
// once or at the time bound, nothing is left running, and the next instance works.

#include "OfficeTest.h"
#include "office/OfficeBackend.h"
#include "office/uno/OfficePool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class TestOfficeFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void killedDuringFill_data();
    void killedDuringFill();
    void hungOffice_data();
    void hungOffice();
    void stoppedWhileGivenBack();
    void failedStart_data();
    void failedStart();
    void lostOfficeIsReplacedInTheBackground();
    void failedWarmUpIsNotKept();
    void startRacingStopEnds();
    void brokenPipeIsAFailedWrite();

private:
    void nextInstanceWorks();

    QTemporaryDir m_dir;
    QTemporaryDir m_temp; // the program's temporary folder
    QString m_template;
    OfficeTest::Offices m_office;
};

void TestOfficeFaults::initTestCase()
{
    REQUIRE_OFFICE();
    m_template = OfficeTest::writeTemplate(m_dir.path());
    QVERIFY(QFileInfo(m_template).size() > 0);
    qputenv("temp", QFile::encodeName(m_temp.path()));
    OfficeBackend::RegisterOfficeBackend();
}

void TestOfficeFaults::cleanup()
{
    OfficeBackend::setCallHook(nullptr);
    OfficeBackend::setCallTimeout(std::chrono::seconds(60));
    QVERIFY2(m_office.allEnded(), "an office outlived its test");
}

void TestOfficeFaults::cleanupTestCase()
{
    OfficeBackend::ShutdownOfficeBackend();
    QVERIFY(OfficeBackend::runningProcessIds().empty());
}

void TestOfficeFaults::nextInstanceWorks()
{
    OfficeTest::guard([&] {
        const OfficeTest::Fill fill = m_office.fill(m_template, OfficeTest::tags());
        QCOMPARE(fill.reports, QStringList());
        QVERIFY(OfficeTest::catdoc(fill.notice).contains(QStringLiteral("Employee Warning Notice")));
    });
}

void TestOfficeFaults::killedDuringFill_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<int>("nth"); // the call of each making before which the office is killed
    QTest::addColumn<int>("deaths"); // offices killed in all
    for (int deaths : { 1, 2 }) {
        QTest::addRow("before the fifth replacement, %d", deaths) << "Execute" << 5 << deaths;
        QTest::addRow("before the save, %d", deaths) << "SaveAs" << 1 << deaths;
        QTest::addRow("before the picture, %d", deaths) << "CopyAsPicture" << 1 << deaths;
    }
}

void TestOfficeFaults::killedDuringFill()
{
    OfficeTest::guard([&] {
        QFETCH(QString, member);
        QFETCH(int, nth);
        QFETCH(int, deaths);
        int seen = 0;
        std::vector<qint64> killed;
        OfficeBackend::setCallHook([&](qint64 pid, const QString& called) {
            if (called == member && ++seen % nth == 0 && int(killed.size()) < deaths) {
                killed.push_back(pid);
                ::kill(pid_t(pid), SIGKILL);
            }
        });
        const QStringList before = QDir(m_temp.path()).entryList(QDir::Files | QDir::Hidden);
        const OfficeTest::Fill fill = m_office.fill(m_template, OfficeTest::tags(), true);
        OfficeBackend::setCallHook(nullptr);
        // The notice is made once more on a fresh office, before anything is reported.
        QCOMPARE(fill.attempts, 2);
        QCOMPARE(int(killed.size()), deaths);
        for (qint64 pid : killed)
            QVERIFY(!OfficeTest::processAlive(pid));
        if (deaths == 1) {
            QCOMPARE(fill.reports, QStringList());
            QVERIFY(fill.previewShown);
            QVERIFY(!fill.picture.isNull());
            QVERIFY(OfficeTest::catdoc(fill.notice).contains(QStringLiteral("Employee Warning Notice")));
            // Only the second making's notice is left in the temporary folder.
            QStringList left = QDir(m_temp.path()).entryList(QDir::Files | QDir::Hidden);
            for (const QString& name : before)
                left.removeAll(name);
            QVERIFY2(left == QStringList { QFileInfo(fill.notice).fileName() }, qPrintable(left.join(QLatin1Char(' '))));
            QFile::remove(fill.notice);
        } else {
            // A second death is reported once: the later calls on that office fail at once.
            QCOMPARE(fill.reports.size(), 1);
            QVERIFY2(fill.reports[0].contains(QStringLiteral("killed by signal 9")), qPrintable(fill.reports[0]));
            QVERIFY2(fill.reports[0].contains(member), qPrintable(fill.reports[0]));
            QVERIFY(fill.picture.isNull());
            if (!fill.notice.isEmpty())
                QFile::remove(fill.notice);
        }
        nextInstanceWorks();
    });
}

void TestOfficeFaults::hungOffice_data()
{
    QTest::addColumn<QString>("member");
    QTest::addRow("during a replacement") << "Execute";
    QTest::addRow("during the save") << "SaveAs";
    QTest::addRow("at quit") << "quit";
}

void TestOfficeFaults::hungOffice()
{
    OfficeTest::guard([&] {
        QFETCH(QString, member);
        OfficeBackend::setCallTimeout(std::chrono::milliseconds(1500));
        qint64 stopped = 0;
        OfficeBackend::setCallHook([&](qint64 pid, const QString& called) {
            if (called == member && !stopped) {
                stopped = pid;
                QVERIFY(OfficeTest::stopProcess(pid));
            }
        });
        const OfficeTest::Fill fill = m_office.fill(m_template, OfficeTest::tags());
        QCOMPARE(fill.reports.size(), 1);
        const QString description = fill.reports[0];
        QVERIFY2(description.contains(QStringLiteral("did not answer")), qPrintable(description));
        QVERIFY2(description.contains(member), qPrintable(description));
        QVERIFY(stopped && !OfficeTest::processAlive(stopped));
        OfficeBackend::setCallHook(nullptr);
        OfficeBackend::setCallTimeout(std::chrono::seconds(60));
        nextInstanceWorks();
    });
}

// An office that stops answering after quit's check, while it is readied for the next
// creation: the lease comes back within quit's bound, says so, and the office is ended.
void TestOfficeFaults::stoppedWhileGivenBack()
{
    OfficeTest::guard([&] {
        OfficeBackend::StartStandbys();
        QVERIFY(OfficeBackend::waitForStandbys(1, std::chrono::seconds(30)));
        const qint64 pid = OfficeBackend::idleProcessIds().front();
        OfficeLease lease = OfficePool::instance().claim();
        QVERIFY(OfficeTest::stopProcess(pid));
        QVERIFY(!lease.giveBack(std::chrono::milliseconds(1500)));
        QTRY_VERIFY_WITH_TIMEOUT(!OfficeTest::processAlive(pid), OfficeTest::kEventuallyMs);
    });
}

void TestOfficeFaults::failedStart_data()
{
    QTest::addColumn<QByteArray>("script"); // stands in for soffice.bin
    QTest::addColumn<QString>("described");
    QTest::addRow("never answers") << QByteArray("#!/bin/sh\nexec sleep 60\n")
                                   << "did not accept a connection within 1.5 seconds";
    QTest::addRow("dies at start") << QByteArray("#!/bin/sh\necho 'no display found' >&2\nexit 3\n")
                                   << "exited with status 3 during its start: no display found";
}

void TestOfficeFaults::failedStart()
{
    OfficeTest::guard([&] {
        QFETCH(QByteArray, script);
        QFETCH(QString, described);
        // An office folder whose office misbehaves. The UNO runtime of this program is made
        // once, from the real office, at the first start.
        nextInstanceWorks();
        QTemporaryDir folder;
        for (const char* name : { "fundamentalrc", "unorc" })
            QVERIFY(QFile::copy(QStringLiteral("/usr/lib/libreoffice/program/") + QLatin1String(name),
                folder.filePath(QLatin1String(name))));
        QFile office(folder.filePath(QStringLiteral("soffice.bin")));
        QVERIFY(office.open(QIODevice::WriteOnly));
        office.write(script);
        office.close();
        office.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        OfficeBackend::ShutdownOfficeBackend();
        OfficeBackend::setStandbyCount(0);
        OfficeBackend::setStartTimeout(std::chrono::milliseconds(1500));
        const QByteArray oldUnoPath = qgetenv("UNO_PATH");
        qputenv("UNO_PATH", QFile::encodeName(folder.path()));
        QString description;
        try {
            Word::CreateObject(QStringLiteral("Word.Application"));
        } catch (const Word::AutomationError& e) {
            description = e.description();
        }
        if (oldUnoPath.isEmpty())
            qunsetenv("UNO_PATH");
        else
            qputenv("UNO_PATH", oldUnoPath);
        OfficeBackend::setStartTimeout(std::chrono::seconds(30));
        OfficeBackend::setStandbyCount(2);

        QVERIFY2(description.contains(described), qPrintable(description));
        QVERIFY(OfficeBackend::runningProcessIds().empty());
        nextInstanceWorks();
    });
}

// An office lost during a fill no longer counts as held: the pool starts the next one in
// the background at once, and the next click's fill and picture are served by it without
// a start on the interface thread.
void TestOfficeFaults::lostOfficeIsReplacedInTheBackground()
{
    OfficeTest::guard([&] {
        OfficeBackend::ShutdownOfficeBackend();
        OfficeBackend::setStandbyCount(1);
        OfficeBackend::StartStandbys();
        QVERIFY(OfficeBackend::waitForStandbys(1, std::chrono::seconds(30)));
        for (const char* member : { "Execute", "quit" }) {
            bool killed = false;
            OfficeBackend::setCallHook([&](qint64 pid, const QString& called) {
                if (called == QLatin1String(member) && !killed) {
                    killed = true;
                    ::kill(pid_t(pid), SIGKILL);
                }
            });
            OfficeBackend::resetStats();
            // The notice itself is made again on a fresh office; what counts here is the next one.
            m_office.fill(m_template, OfficeTest::tags());
            OfficeBackend::setCallHook(nullptr);
            QVERIFY(killed);

            QVERIFY2(OfficeBackend::waitForStandbys(1, std::chrono::seconds(30)), member);
            OfficeBackend::resetStats();
            const OfficeTest::Fill next = m_office.fill(m_template, OfficeTest::tags(), true);
            QCOMPARE(next.reports, QStringList());
            QVERIFY(!next.picture.isNull());
            QCOMPARE(OfficeBackend::stats().uiThreadLaunches, 0);
            QCOMPARE(OfficeBackend::stats().standbyClaims, 2); // the fill and the picture
        }
    });
}

// A standby whose warm-up fails (here: its warm-up file cannot be written) is not kept
// for a creation, and the failure is logged with the office's own words.
void TestOfficeFaults::failedWarmUpIsNotKept()
{
    OfficeTest::guard([&] {
        OfficeBackend::ShutdownOfficeBackend();
        const QString oldRoot = OfficeBackend::profileRoot();
        QTemporaryDir root;
        for (int slot = 0; slot < 4; ++slot)
            QVERIFY(QDir(root.path()).mkpath(QStringLiteral("slot%1.warm.doc/blocked").arg(slot)));
        OfficeBackend::setProfileRoot(root.path());

        static std::mutex mutex;
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (type == QtWarningMsg && qstrcmp(context.category, "brindlemark.office") == 0) {
                    std::lock_guard<std::mutex> lock(mutex);
                    warnings << message;
                }
            });
        auto logged = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return warnings.join(QLatin1Char('\n'));
        };
        OfficeBackend::resetStats();
        OfficeBackend::setStandbyCount(1);
        OfficeBackend::StartStandbys();
        QTRY_VERIFY_WITH_TIMEOUT(logged().contains(QStringLiteral("warm-up")), 60000);
        const int ready = OfficeBackend::readyStandbys();
        OfficeBackend::ShutdownOfficeBackend();
        qInstallMessageHandler(previous);
        OfficeBackend::setProfileRoot(oldRoot);
        QVERIFY2(logged().contains(QStringLiteral("could not be started, next try in 1 s: its warm-up: ")),
            qPrintable(logged()));
        QCOMPARE(ready, 0);
        QCOMPARE(OfficeBackend::stats().standbyClaims, 0);
    });
}

// Keeping offices ready and stopping, from two threads at once, without an office: every
// stop returns (its join never waits for a thread that was told to go on).
void TestOfficeFaults::startRacingStopEnds()
{
    OfficeBackend::ShutdownOfficeBackend();
    OfficeBackend::setStandbyCount(0);
    auto done = std::make_shared<std::atomic<int>>(0);
    constexpr int kRounds = 500;
    std::thread([done] {
        for (int i = 0; i < kRounds; ++i)
            OfficeBackend::ShutdownOfficeBackend();
        ++*done;
    }).detach();
    std::thread([done] {
        while (done->load() == 0)
            OfficeBackend::StartStandbys();
        ++*done;
    }).detach();
    QTRY_COMPARE_WITH_TIMEOUT(done->load(), 2, 20000);
    OfficeBackend::ShutdownOfficeBackend();
    OfficeBackend::setStandbyCount(1);
}

// QtTest's crash handler makes SIGPIPE fatal, as its default does: a bridge's write to an
// office that has just ended killed this test process (once in three full runs). Once the
// runtime has started, such a write fails instead.
void TestOfficeFaults::brokenPipeIsAFailedWrite()
{
    nextInstanceWorks(); // the runtime has started
    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);
    QCOMPARE(::write(pair[0], "x", 1), ssize_t(-1));
    QCOMPARE(errno, EPIPE);
    ::close(pair[0]);
}

QTEST_MAIN(TestOfficeFaults)
#include "TestOfficeFaults.moc"
