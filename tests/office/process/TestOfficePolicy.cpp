/*
 * Tests the office policy's retirement decisions, the wait between office starts after failures,
 * and the office's launch arguments. Time comes from m_now in seconds, installed as the Clock's
 * monotonic source in init and removed in cleanup, so the backoff can be moved forward without
 * waiting.
 */
#include "core/Clock.h"
#include "office/process/OfficeLaunch.h"
#include "office/process/OfficePolicy.h"

#include <QTest>

// The office policy's decisions and the spacing of starts after failures, on the Clock's
// time: nothing here waits.
class TestOfficePolicy : public QObject
{
    Q_OBJECT

    double m_now = 100;

private slots:
    void init()
    {
        Clock::setMonotonic([this] { return m_now; });
    }
    void cleanup() { Clock::setMonotonic(nullptr); }

    void retireReason_data()
    {
        QTest::addColumn<int>("uses");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("why");
        const qint64 mb = 1024 * 1024;
        // These rows give the default bounds: 49 uses stay and 50 retire; exactly 600 MB stays and
        // one byte more retires. A failed call is the reason given even when the other bounds are
        // also crossed.
        QTest::addRow("fresh") << 1 << 100 * mb << false << "";
        QTest::addRow("one use short") << 49 << 600 * mb << false << "";
        QTest::addRow("worn") << 50 << 100 * mb << false << "it served its number of creations";
        QTest::addRow("grown") << 1 << 600 * mb + 1 << false << "its memory grew past the bound";
        QTest::addRow("failed call first") << 50 << 700 * mb << true << "a call failed or timed out";
    }
    void retireReason()
    {
        QFETCH(int, uses);
        QFETCH(qint64, bytes);
        QFETCH(bool, failed);
        QFETCH(QString, why);
        const OfficeBackend::Policy window;
        QCOMPARE(QString::fromLatin1(RetireReason(window, uses, bytes, failed)), why);
        // The same code with the command line's number of uses.
        OfficeBackend::Policy commandLine;
        commandLine.usesPerOffice = 200;
        // With 200 uses allowed, the rows retired only for their number of uses now stay, while
        // memory and failure still retire.
        QCOMPARE(RetireReason(commandLine, uses, bytes, failed) == nullptr, why.isEmpty() || why.contains("creations"));
    }

    void backoffDoublesUpToTheLast()
    {
        OfficeBackend::Policy policy;
        StartBackoff backoff;
        QCOMPARE(backoff.remaining().count(), 0);
        QList<qint64> waits;
        for (int i = 0; i < 9; ++i)
            waits << backoff.failed(policy).count();
        // Milliseconds doubling from 1000 after each failure; the seventh would be 64000, so it is
        // capped at 60000 from then on.
        QCOMPARE(waits, (QList<qint64> { 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000 }));

        // Success resets the count, so the next failure waits 1000 ms again.
        backoff.succeeded();
        QCOMPARE(backoff.failed(policy).count(), 1000);
        QCOMPARE(backoff.remaining().count(), 1000);
        // m_now is in seconds: 0.4 s after a 1000 ms wait leaves 600 ms.
        m_now += 0.4;
        QCOMPARE(backoff.remaining().count(), 600);
        m_now += 0.6;
        QCOMPARE(backoff.remaining().count(), 0);

        // A start asked for explicitly goes at once, but the failures still count.
        backoff.failed(policy);
        // allowNow clears only the current wait. The two failures since the reset still count, so
        // the third waits 4000 ms.
        backoff.allowNow();
        QCOMPARE(backoff.remaining().count(), 0);
        QCOMPARE(backoff.failed(policy).count(), 4000);
    }

    // The office's command line: private profile, our pipe and instance mark, no restore.
    void launchArguments()
    {
        // The space in the profile path is percent-encoded in its file URL.
        const QStringList args = OfficeLaunch::arguments(QStringLiteral("/tmp/p q/slot0"), QStringLiteral("pipe1"));
        for (const char* wanted : { "--headless", "--norestore", "--nolockcheck",
                 "-env:UserInstallation=file:///tmp/p%20q/slot0",
                 "--accept=pipe,name=pipe1;urp;StarOffice.ComponentContext", "-env:BrindlemarkInstance=pipe1" })
            QVERIFY2(args.contains(QLatin1String(wanted)), wanted);
        const QStringList env = OfficeLaunch::environment(QStringLiteral("/tmp/t"));
        QVERIFY(env.contains(QStringLiteral("TMPDIR=/tmp/t")));
        QVERIFY(env.contains(QStringLiteral("SAL_ENABLE_FILE_LOCKING=1")));
        // Each call gives a new pipe name, so two offices never share a pipe.
        QVERIFY(!OfficeLaunch::newPipeName().isEmpty());
        QVERIFY(OfficeLaunch::newPipeName() != OfficeLaunch::newPipeName());
    }
};

QTEST_GUILESS_MAIN(TestOfficePolicy)
#include "TestOfficePolicy.moc"
