/*
 * Table-driven unit tests for Discipline's rules, each called directly with fixed inputs and
 * dates: offence parsing, the next level from a count of active notices, expiry dates, a notice's
 * status from its marks, which marks are refused, and which key a form box stands for. Each _data
 * slot adds rows, and the matching test compares Discipline's result with the row's expected
 * columns. No files or office are involved.
 */
#include "core/Discipline.h"

#include <QTest>

class TestDiscipline : public QObject
{
    Q_OBJECT

private slots:
    void offences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("unknown");
        // Commas and runs of spaces both separate words, case is ignored, and the result follows
        // template order rather than input order.
        QTest::addRow("commas and spaces, template order")
            << "safety, Tardiness  work" << QStringList { "tardiness", "work", "safety" } << "";
        // A repeated offence appears once.
        QTest::addRow("twice is once") << "other,other" << QStringList { "other" } << "";
        // Whitespace alone gives an empty list and reports nothing unknown.
        QTest::addRow("empty") << "  " << QStringList {} << "";
        // A word that is not an offence empties the whole list. Only the second word is expected
        // in unknown.
        QTest::addRow("unknown named") << "policy lateness" << QStringList {} << "lateness";
    }
    void offences()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, keys);
        QString unknown;
        // unknown is filled through the pointer, so it is compared after the call.
        QCOMPARE(Discipline::parseOffences(text, &unknown), keys);
        QTEST(unknown, "unknown");
    }

    void nextLevel_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<QString>("level");
        // Zero active notices gives first, one gives second, and two or more give final.
        QTest::addRow("none") << 0 << "first";
        QTest::addRow("one") << 1 << "second";
        QTest::addRow("two") << 2 << "final";
        // Counts above two stay at final.
        QTest::addRow("five") << 5 << "final";
    }
    void nextLevel()
    {
        QFETCH(int, active);
        QTEST(Discipline::nextLevel(active), "level");
    }

    void expiry_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QDate>("expires");
        // Issue date on a month's last day: first adds six months and second adds twelve, each
        // landing on the last day of the target month.
        QTest::addRow("first: 6 months") << "first" << QDate(2026, 7, 31);
        QTest::addRow("second: 12 months") << "second" << QDate(2027, 1, 31);
        // An empty level is treated like first.
        QTest::addRow("no level as first") << "" << QDate(2026, 7, 31);
    }
    void expiry()
    {
        QFETCH(QString, level);
        // Periods() with default values supplies the six- and twelve-month spans checked above.
        QTEST(Discipline::expiry(QDate(2026, 1, 31), level, Discipline::Periods()), "expires");
    }

    void status_data()
    {
        QTest::addColumn<QStringList>("marks");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("active");
        // before lies ahead of the fixed expiry passed to status below, and after lies past it.
        const QDate before(2026, 6, 1), after(2026, 8, 1);
        QTest::addRow("issued") << QStringList {} << before << "issued" << true;
        // While the notice is current, its newest mark sets the status.
        QTest::addRow("newest mark") << QStringList { "acknowledged", "appealed" } << before << "appealed"
                                     << true;
        // An upheld appeal keeps the notice active.
        QTest::addRow("upheld") << QStringList { "appealed", "upheld" } << before << "upheld" << true;
        QTest::addRow("lapsed") << QStringList { "acknowledged" } << after << "expired" << false;
        // Reaching the expiry day itself already expires the notice.
        QTest::addRow("on the expiry day") << QStringList {} << QDate(2026, 7, 1) << "expired" << false;
        // Withdrawal overrides expiry and is never active.
        QTest::addRow("withdrawn stays withdrawn")
            << QStringList { "appealed", "withdrawn" } << after << "withdrawn" << false;
    }
    void status()
    {
        QFETCH(QStringList, marks);
        QFETCH(QDate, today);
        // The expiry is fixed for every row; only the marks and today change.
        const QString s = Discipline::status(marks, QDate(2026, 7, 1), today);
        QTEST(s, "status");
        QTEST(Discipline::active(s), "active");
    }

    void markRefusal_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QStringList>("earlier");
        QTest::addColumn<QString>("witness");
        QTest::addColumn<QString>("refusal"); // a part of it; empty: allowed
        QTest::addRow("acknowledged") << "acknowledged" << QStringList {} << ""
                                      << "";
        QTest::addRow("refused with a witness") << "refused" << QStringList {} << "Ann Lee"
                                                << "";
        // A witness that is only whitespace counts as no witness.
        QTest::addRow("refused without") << "refused" << QStringList {} << " "
                                         << "needs --witness";
        // Acknowledged and refused both record receipt, so one after the other is refused.
        QTest::addRow("receipt twice") << "refused" << QStringList { "acknowledged" } << "Ann"
                                       << "already recorded";
        // Upheld and withdrawn both require an earlier appealed mark.
        QTest::addRow("upheld without appeal") << "upheld" << QStringList { "acknowledged" } << ""
                                               << "needs an appeal";
        QTest::addRow("withdrawn without appeal") << "withdrawn" << QStringList {} << ""
                                                  << "needs an appeal";
        QTest::addRow("upheld after appeal") << "upheld" << QStringList { "appealed" } << ""
                                             << "";
        // Once upheld, the appeal is decided, and withdrawal is refused.
        QTest::addRow("withdrawn after upheld") << "withdrawn" << QStringList { "appealed", "upheld" } << ""
                                                << "already decided";
        QTest::addRow("appealed twice") << "appealed" << QStringList { "appealed" } << ""
                                        << "already appealed";
        // After withdrawal, even an acknowledgement is refused.
        QTest::addRow("after withdrawn") << "acknowledged" << QStringList { "appealed", "withdrawn" } << ""
                                         << "withdrawn";
        QTest::addRow("unknown") << "signed" << QStringList {} << ""
                                 << "not a mark";
    }
    void markRefusal()
    {
        QFETCH(QString, mark);
        QFETCH(QStringList, earlier);
        QFETCH(QString, witness);
        QFETCH(QString, refusal);
        const QString got = Discipline::markRefusal(mark, earlier, witness);
        // An empty expected refusal requires an exactly empty result. Otherwise only a fragment
        // must appear in the message.
        if (refusal.isEmpty())
            QCOMPARE(got, QString());
        else
            QVERIFY2(got.contains(refusal), qPrintable(got));
    }

    void boxKey_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("key");
        // A name the template uses is enough on its own, even without a caption.
        QTest::addRow("template's name") << "SecondWarning"
                                         << ""
                                         << "second";
        QTest::addRow("template's offence name") << "Substandard"
                                                 << "Substandard Work"
                                                 << "work";
        // Captions are matched ignoring case.
        QTest::addRow("caption, any case") << "Check3"
                                           << "violation of SAFETY rules"
                                           << "safety";
        // A trailing colon on the caption is ignored.
        QTest::addRow("caption with colon") << "Check9"
                                            << "Other:"
                                            << "other";
        QTest::addRow("key as name") << "final"
                                     << ""
                                     << "final";
        // The name is tried first, so a name that maps to a key wins over a caption that maps to a
        // different one.
        QTest::addRow("name before caption") << "Tardiness"
                                             << "Absenteeism"
                                             << "tardiness";
        // When neither name nor caption matches, the key is empty and the box is left alone.
        QTest::addRow("neither") << "Check1"
                                 << "Signed in person"
                                 << "";
    }
    void boxKey()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QTEST(Discipline::boxKey(name, caption), "key");
    }
};

QTEST_GUILESS_MAIN(TestDiscipline)
#include "TestDiscipline.moc"
