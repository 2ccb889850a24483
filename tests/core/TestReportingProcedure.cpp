/*
 * Tests ReportingProcedure, which runs each numbered step, catches what it throws, and hands a
 * report to one presenter shared by every procedure. The report is the exception's message,
 * "\r\n", the procedure's context, "at line N", then "\r\r" and a fixed closing text. init
 * installs a presenter that appends each report to m_reports. A ReportHold keeps reports back
 * until show or drop. Its matcher notes a marked failure. forEach and ifThenElse keep going after
 * a failed header or condition and report each failure by its own line.
 */
#include "core/ReportingProcedure.h"

#include <QTest>

#include <vector>

class TestReportingProcedure : public QObject
{
    Q_OBJECT

private:
    // Every report the presenter was given, in order; init clears it, so each test and each data
    // row starts from none.
    QStringList m_reports;

private slots:
    void init()
    {
        m_reports.clear();
        // The presenter captures this, so cleanupTestCase resets it to nullptr before the test
        // object is gone.
        ReportingProcedure::setPresenter([this](const QString& m) { m_reports << m; });
    }
    void cleanupTestCase() { ReportingProcedure::setPresenter(nullptr); }

    // A hold keeps every procedure's reports on this thread until it shows or drops
    // them, and notes a failure that its matcher marks.
    void holdKeepsReports_data()
    {
        QTest::addColumn<bool>("show");
        QTest::addRow("shown") << true;
        QTest::addRow("dropped") << false;
    }
    void holdKeepsReports()
    {
        QFETCH(bool, show);
        // Derives from StepError so it is still handled as a step failure, while the hold's
        // matcher can tell it apart by dynamic_cast.
        struct Marked : StepError
        {
            using StepError::StepError;
        };
        // Made before both procedures, so both keep their reports in it; the matcher returns true
        // only for Marked.
        ReportHold hold([](const std::exception& e) { return dynamic_cast<const Marked*>(&e) != nullptr; });
        ReportingProcedure outer(QStringLiteral("outer "));
        outer.step(100, [] { throw StepError(QStringLiteral("plain")); });
        // A plain StepError does not match, so nothing is marked yet.
        QVERIFY(!hold.marked());
        ReportingProcedure inner(QStringLiteral("inner "));
        inner.step(120, [] { throw Marked(QStringLiteral("marked")); });
        QVERIFY(hold.marked());
        // While the hold lives, neither failure has reached the presenter.
        QCOMPARE(m_reports, QStringList());
        if (show)
            hold.show();
        else
            hold.drop();
        // show hands over the kept reports in the order they failed; drop discards them.
        QCOMPARE(m_reports.size(), show ? 2 : 0);
        if (show) {
            QVERIFY(m_reports[0].startsWith(QStringLiteral("plain\r\nouter at line 100")));
            QVERIFY(m_reports[1].startsWith(QStringLiteral("marked\r\ninner at line 120")));
        }
        // After the hold, reports are shown at once.
        outer.step(102, [] { throw StepError(QStringLiteral("later")); });
        // The later failure goes straight to the presenter: 2 + 1 = 3 when shown, 0 + 1 = 1 when
        // dropped.
        QCOMPARE(m_reports.size(), show ? 3 : 1);
    }

    void messageIsExact()
    {
        ReportingProcedure proc(QStringLiteral("in Marlowick11/7/2013.Form1.PushButton3_Click "));
        proc.step(102, [] { throw StepError(QStringLiteral("Permission denied")); });
        QCOMPARE(m_reports.size(), 1);
        QCOMPARE(m_reports[0],
                 QStringLiteral("Permission denied\r\nin Marlowick11/7/2013.Form1.PushButton3_Click at line 102\r\r"
                                "Please email screenshot of this message to support@brindlemark.example.com"));
    }

    void failedStepGoesOnWithTheNext()
    {
        ReportingProcedure proc(QStringLiteral("in X "));
        std::vector<int> ran;
        proc.step(100, [&] { ran.push_back(100); });
        // step returns false when its callable throws, and a std::runtime_error's what() becomes
        // the message; the next step still runs.
        const bool ok = proc.step(102, [&] { throw std::runtime_error("boom"); });
        proc.step(104, [&] { ran.push_back(104); });
        QVERIFY(!ok);
        QCOMPARE(ran, (std::vector<int> { 100, 104 }));
        QCOMPARE(proc.failures(), 1);
        QVERIFY(m_reports[0].startsWith(QStringLiteral("boom\r\nin X at line 102\r\r")));
    }

    void failedLoopHeaderEntersTheBodyOnceThenTheEndFails()
    {
        ReportingProcedure proc(QStringLiteral("in X "));
        std::vector<int> items;
        int bodyRuns = 0;
        bool itemWasEmpty = false;
        proc.forEach(
            114, 146,
            [&]() -> std::vector<std::shared_ptr<int>> { throw StepError(QStringLiteral("no collection")); },
            [&](std::shared_ptr<int>& item) {
                ++bodyRuns;
                // The body gets an empty shared_ptr when the collection could not be made, so the
                // step at 118 fails too.
                itemWasEmpty = !item;
                proc.step(118, [&] {
                    if (!item)
                        throw StepError(QStringLiteral("Object variable not set"));
                });
            });
        bool after = false;
        proc.step(148, [&] { after = true; });
        QCOMPARE(bodyRuns, 1);
        QVERIFY(itemWasEmpty);
        QVERIFY(after);
        // One report each for the header (114), the step in the body (118) and the loop's end
        // (146); the step at 148 still runs.
        QCOMPARE(m_reports.size(), 3);
        QVERIFY(m_reports[0].contains(QStringLiteral("at line 114")));
        QVERIFY(m_reports[1].contains(QStringLiteral("at line 118")));
        QVERIFY(m_reports[2].contains(QStringLiteral("at line 146")));
    }

    void loopVisitsEveryItem()
    {
        ReportingProcedure proc(QStringLiteral("in X "));
        std::vector<int> seen;
        proc.forEach(
            150, 160, [] { return std::vector<int> { 1, 2, 3 }; }, [&](int& v) { seen.push_back(v); });
        QCOMPARE(seen, (std::vector<int> { 1, 2, 3 }));
        QVERIFY(m_reports.isEmpty());
    }

    void failedConditionEntersTheBranch()
    {
        ReportingProcedure proc(QStringLiteral("in X "));
        bool thenRan = false;
        bool elseRan = false;
        // A condition that throws takes the then branch, never the else branch, and is reported at
        // its own line.
        proc.ifThenElse(
            112, [&]() -> bool { throw StepError(QStringLiteral("bad")); }, [&] { thenRan = true; },
            [&] { elseRan = true; });
        QVERIFY(thenRan);
        QVERIFY(!elseRan);
        QVERIFY(m_reports[0].contains(QStringLiteral("at line 112")));

        thenRan = false;
        // A condition that returns false normally takes the else branch.
        proc.ifThenElse(
            112, [] { return false; }, [&] { thenRan = true; }, [&] { elseRan = true; });
        QVERIFY(!thenRan);
        QVERIFY(elseRan);
    }
};

// Builds a main with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestReportingProcedure)
#include "TestReportingProcedure.moc"
