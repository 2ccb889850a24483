/*
 * Checks the program on a machine with no usable office. UNO_PATH is pointed at an empty temporary
 * folder before the backend is registered. The tests check the startup warning, the single report
 * after a failed generation, and that standby launches back off. m_emptyOffice is a member so the
 * folder lasts for every slot.
 */
#include "app/MainWindow.h"
#include "office/OfficeBackend.h"
#include "NoticeSession.h"

#include <QTest>

// The program on a machine where the office cannot be started.
class TestNoOffice : public QObject
{
    Q_OBJECT

    QTemporaryDir m_emptyOffice;

private slots:
    void initTestCase()
    {
        // Set before RegisterOfficeBackend, so the backend is registered with only the empty
        // folder on UNO_PATH.
        qputenv("UNO_PATH", QFile::encodeName(m_emptyOffice.path()));
        OfficeBackend::RegisterOfficeBackend();
    }

    void warnsOnceReportsOnceAndStays()
    {
        NoticeSession s;
        MainWindow& form = s.start();
        QCOMPARE(s.boxes.prompts(),
                 QStringList { QStringLiteral("Word is not installed on this computer. You need to have it installed "
                                              "to use this software.") });
        s.fillSample();
        // Generation fails, so no preview window is returned.
        QVERIFY(!s.click());

        QCOMPARE(s.boxes.reports().size(), 1);
        // The report carries this fixed location text, including its \r\n and \r\r line endings.
        QVERIFY(s.boxes.reports()[0].contains(QStringLiteral("\r\nin Marlowick11/7/201310/24/2013.Form1.PushButton6_Click "
                                                           "at line 106\r\r")));
        QVERIFY(form.isVisible());
        QCOMPARE(s.tempFiles(), QStringList());
        // The mouse pointer is reset to 0 after the failure rather than left busy.
        QCOMPARE(form.mousePointer(), 0);
    }

    // A failed start is tried again later, with a growing pause, not at once in a loop.
    void standbysAreRetriedWithABackOff()
    {
        const int before = OfficeBackend::stats().failedLaunches;
        QTest::qWait(3500);
        const int tries = OfficeBackend::stats().failedLaunches - before;
        // Over 3.5 s of idle time, at most two launches may fail. Retrying at once in a loop would
        // give many more.
        QVERIFY2(tries <= 2, qPrintable(QString::number(tries)));
        // No standby office ever becomes ready.
        QCOMPARE(OfficeBackend::readyStandbys(), 0);
    }
};

QTEST_MAIN(TestNoOffice)
#include "TestNoOffice.moc"
