#include "office/process/CallWatchdog.h"
#include "office/process/OfficeProcess.h"
#include "office/process/OfficeProfile.h"
#include "office/process/ProcessSpawner.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <thread>

// The process layer with plain commands instead of an office: ends that come early or
// never, and the watchdog bounding one call while another process is stuck.
class TestOfficeProcess : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    std::shared_ptr<OfficeProcess> spawn(const QString& script)
    {
        ProcessSpawner::Request r;
        r.program = QStringLiteral("/bin/sh");
        r.arguments = QStringList { QStringLiteral("-c"), script };
        r.environment = QStringList { QStringLiteral("PATH=/usr/bin:/bin") };
        return std::make_shared<OfficeProcess>(
            ProcessSpawner::spawn(r), std::shared_ptr<OfficeProfile>(OfficeProfile::acquire(m_root.path())));
    }

private slots:
    void endsOfEveryKind_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("end");
        QTest::addRow("exits at once") << "exit 3" << "exited with status 3";
        QTest::addRow("ignores SIGTERM") << "trap '' TERM; sleep 30" << "was killed by signal 9";
        QTest::addRow("never ends") << "sleep 30" << "was killed by signal 9";
    }
    void endsOfEveryKind()
    {
        QFETCH(QString, script);
        QFETCH(QString, end);
        auto process = spawn(script);
        const pid_t pid = process->pid();
        process->end(300); // how long it takes: bench/stop_bench
        QVERIFY(!process->running());
        QCOMPARE(process->endDescription(), end);
        // Reaped: the id is free, and a kill now reaches nothing.
        QCOMPARE(::kill(pid, 0), -1);
        process->kill();
    }

    // One process stopped with a thread waiting on it; another's call still ends at its bound
    // (killed by its watchdog, not after its 30 s; how soon: bench/stop_bench).
    void watchdogBoundsOtherCallsWhileOneIsStuck()
    {
        auto stuck = spawn(QStringLiteral("sleep 30"));
        ::kill(stuck->pid(), SIGSTOP);
        std::thread waiter([&] { stuck->waitForEnd(3000); });
        auto other = spawn(QStringLiteral("sleep 30"));
        {
            CallWatchdog watch(other, std::chrono::milliseconds(200));
            QVERIFY(other->waitForEnd(60000));
            QVERIFY(watch.disarm());
        }
        QCOMPARE(other->endDescription(), QStringLiteral("was killed by signal 9"));
        stuck->kill();
        waiter.join();
        QVERIFY(!stuck->running());
    }
};

QTEST_GUILESS_MAIN(TestOfficeProcess)
#include "TestOfficeProcess.moc"
