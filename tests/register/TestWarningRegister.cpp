/*
 * Tests warnings in a file-based register at a temporary path: the automatic next level computed
 * from the warnings an employee holds, the rules for which marks may follow a notice, detection of
 * level, expiry or mark edited with the sqlite3 tool, and forgetting an employee together with the
 * marks and a kept copy. init pins Clock's today to 2026-06-01 and cleanup unpins it, so expiry
 * dates are judged against a fixed day.
 */
#include "core/Clock.h"
#include "core/Discipline.h"
#include "register/NoticeRegister.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// The warnings a register holds: their level and expiry, the marks chained after them,
// and the level `auto` reads from them.
namespace {

// Builds a notice with fixed stamps of 2026-03-02, the employee id in values[8], and the given
// level and expiry date.
RegisterRecord Notice(const QString& id, const QString& level, const QString& expiry)
{
    RegisterRecord r;
    r.recordedUtc = QStringLiteral("2026-03-02T10:00:00.000Z");
    r.localDate = QStringLiteral("2026-03-02");
    r.values = QStringList { QStringLiteral("Ann Lee"), QStringLiteral("Ben"), QStringLiteral("Sales"),
        QStringLiteral("Late"), QString(), QString(), QStringLiteral("Clerk"), QString(), id };
    r.level = level;
    r.offences = QStringLiteral("tardiness");
    r.expiryDate = expiry;
    return r;
}

// Builds a mark for the given notice id, stamped one day after the notice. The witness is empty
// unless one is given.
RegisterRecord Mark(qint64 notice, const QString& mark, const QString& witness = QString())
{
    RegisterRecord m;
    m.recordedUtc = QStringLiteral("2026-03-03T10:00:00.000Z");
    m.localDate = m.markDate = QStringLiteral("2026-03-03");
    m.markedId = notice;
    m.mark = mark;
    m.witness = witness;
    return m;
}

// Returns the verify error as the only entry when verify itself fails, so a failure never compares
// equal to an empty list.
QStringList Findings(NoticeRegister& reg)
{
    NoticeRegister::Verification v;
    if (!reg.verify(&v))
        return { reg.error() };
    QStringList texts;
    for (const auto& f : v.findings)
        if (!f.text.contains(QLatin1String("is missing"))) // the notices name no file here
            texts << f.text;
    return texts;
}

} // namespace

class TestWarningRegister : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        Clock::setToday([] { return QDate(2026, 6, 1); });
    }
    void cleanup() { Clock::setToday(nullptr); }

    void automaticLevel_data()
    {
        // Each entry is "level:expiry" with an optional third part. When that part is present, the
        // notice gets an "appealed" mark and then a "withdrawn" mark.
        QTest::addColumn<QStringList>("held"); // level:expiry[:withdrawn]
        QTest::addColumn<QString>("next");
        QTest::addRow("nothing") << QStringList {} << "first";
        QTest::addRow("one active") << QStringList { "first:2026-09-02" } << "second";
        // With today at 2026-06-01, the first warning expired on 2026-05-01 and the second is
        // withdrawn, so none is active and the next level is "first" again.
        QTest::addRow("one expired, one withdrawn")
            << QStringList { "first:2026-05-01", "second:2027-03-02:withdrawn" } << "first";
        QTest::addRow("two active") << QStringList { "first:2026-09-02", "second:2027-03-02" } << "final";
    }
    void automaticLevel()
    {
        QFETCH(QStringList, held);
        QTemporaryDir dir;
        NoticeRegister reg(dir.filePath(QStringLiteral("register.sqlite")));
        for (const QString& h : held) {
            const QStringList part = h.split(QLatin1Char(':'));
            RegisterRecord n = Notice(QStringLiteral("E-7"), part[0], part[1]);
            QVERIFY2(reg.add(n), qPrintable(reg.error()));
            if (part.size() > 2) {
                RegisterRecord appeal = Mark(n.id, QStringLiteral("appealed"));
                RegisterRecord withdrawn = Mark(n.id, QStringLiteral("withdrawn"));
                // Both marks must be accepted in this order for the withdrawn case to mean
                // anything.
                QVERIFY2(reg.addMark(appeal) && reg.addMark(withdrawn), qPrintable(reg.error()));
            }
        }
        // An active warning of another employee, E-8, must not count towards E-7's level.
        RegisterRecord other
            = Notice(QStringLiteral("E-8"), QStringLiteral("first"), QStringLiteral("2027-01-01"));
        QVERIFY(reg.add(other)); // another employee's
        QList<RegisterRecord> warnings;
        QVERIFY2(reg.warningsFor(QStringLiteral("e-7"), &warnings), qPrintable(reg.error()));
        int active = 0;
        // Discipline::active gives a bool that is summed as 0 or 1, so active counts the warnings
        // in force.
        for (const RegisterRecord& w : warnings)
            active += Discipline::active(w.status);
        QTEST(Discipline::nextLevel(active), "next");
    }

    // Each mark is a record of its own after the notice; one that cannot follow the marks
    // so far is refused and writes nothing; the chain verifies after each.
    void marks()
    {
        QTemporaryDir dir;
        NoticeRegister reg(dir.filePath(QStringLiteral("register.sqlite")));
        RegisterRecord n
            = Notice(QStringLiteral("E-7"), QStringLiteral("second"), QStringLiteral("2027-03-02"));
        QVERIFY(reg.add(n));
        const struct
        {
            const char* mark;
            const char* witness;
            const char* refusal; // nullptr: recorded
        } steps[] = {
            { "upheld", "", "needs an appeal" },
            { "refused", "", "needs --witness" },
            { "refused", "Cara Diaz", nullptr },
            { "acknowledged", "", "already recorded (refused)" },
            { "appealed", "", nullptr },
            { "appealed", "", "already appealed" },
            { "upheld", "", nullptr },
            { "withdrawn", "", "already decided" },
        };
        // Each accepted mark must take the next id after the last record, and a refused one
        // consumes none. Traced: the notice is n, the witnessed refusal is n+1, "appealed" is n+2
        // and "upheld" is n+3.
        qint64 last = n.id;
        for (const auto& s : steps) {
            RegisterRecord m = Mark(n.id, QLatin1String(s.mark), QLatin1String(s.witness));
            const bool added = reg.addMark(m);
            QCOMPARE(added, s.refusal == nullptr);
            if (!added) {
                QVERIFY(reg.refused());
                QVERIFY2(reg.error().contains(QLatin1String(s.refusal)), qPrintable(reg.error()));
            } else {
                QCOMPARE(m.id, ++last);
            }
            QCOMPARE(Findings(reg), QStringList());
        }
        // This fresh register holds only the notice and three marks, so there is no record 99 to
        // mark and the mark is refused.
        RegisterRecord none = Mark(99, QStringLiteral("acknowledged"));
        QVERIFY(!reg.addMark(none) && reg.refused());
        NoticeRegister::Filter filter;
        QList<RegisterRecord> listed;
        // An empty Filter lists one row, the notice itself, carrying the status of its last
        // decision ("upheld") and its level. The marks do not appear as rows of their own.
        QVERIFY(reg.list(filter, &listed));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].status, QStringLiteral("upheld"));
        QCOMPARE(listed[0].level, QStringLiteral("second"));
    }

    // The warning and the mark are in the keyed hash: changed by hand, they are found.
    void changedOutside_data()
    {
        QTest::addColumn<QString>("sql");
        // Each row edits a single column that the keyed hash covers, either on the notice or on
        // the mark.
        QTest::addRow("level") << "UPDATE register_entry SET warning_level = 'first' WHERE kind = 'notice'";
        QTest::addRow("expiry")
            << "UPDATE register_entry SET expiry_date = '2026-04-01' WHERE kind = 'notice'";
        QTest::addRow("mark") << "UPDATE register_entry SET mark = 'withdrawn' WHERE kind = 'mark'";
    }
    void changedOutside()
    {
        QFETCH(QString, sql);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("register.sqlite"));
        {
            NoticeRegister reg(path);
            RegisterRecord n
                = Notice(QStringLiteral("E-7"), QStringLiteral("final"), QStringLiteral("2027-03-02"));
            QVERIFY(reg.add(n));
            RegisterRecord m = Mark(n.id, QStringLiteral("appealed"));
            QVERIFY(reg.addMark(m));
        }
        QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), { path, sql }), 0);
        NoticeRegister reg(path);
        const QStringList findings = Findings(reg);
        // Exactly one finding must report the outside change, and no other kind of finding.
        QCOMPARE(findings.size(), 1);
        QVERIFY2(
            findings[0].contains(QLatin1String("was changed outside the program")), qPrintable(findings[0]));
    }

    // Forgetting an employee takes the marks of the notices along, and the kept copy.
    void forgetTakesMarks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("register.sqlite"));
        NoticeRegister reg(path);
        RegisterRecord n
            = Notice(QStringLiteral("E-7"), QStringLiteral("first"), QStringLiteral("2026-09-02"));
        QVERIFY(reg.add(n));
        const QString scan = dir.filePath(QStringLiteral("signed.pdf"));
        QFile f(scan);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 signed");
        f.close();
        RegisterRecord m = Mark(n.id, QStringLiteral("refused"), QStringLiteral("Cara Diaz"));
        bool made = false;
        QString error;
        // keepCopy stores a copy of the signed scan for the mark, fills in m.copyPath and sets
        // made.
        QVERIFY2(NoticeRegister::keepCopy(path, scan, &m, &made, &error), qPrintable(error));
        QVERIFY(made);
        // The mask 0x0077 covers the group and other permission bits of QFileDevice, so the kept
        // copy must be readable by its owner alone.
        QCOMPARE(QFile::permissions(m.copyPath) & 0x0077, QFileDevice::Permissions());
        QVERIFY(reg.addMark(m));
        // forget reports 2 records removed, the notice and its mark, and deletes the kept copy as
        // well.
        QCOMPARE(reg.forget(QStringLiteral("E-7"), QStringLiteral("hr"), QStringLiteral("host")), 2);
        QVERIFY(!QFile::exists(m.copyPath));
        // grep exits with 1 when it finds no match, so the witness's name must be gone from every
        // byte of the database file.
        QCOMPARE(QProcess::execute(
                     QStringLiteral("grep"), { QStringLiteral("-aq"), QStringLiteral("Cara Diaz"), path }),
            1);
        QCOMPARE(Findings(reg), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestWarningRegister)
#include "TestWarningRegister.moc"
