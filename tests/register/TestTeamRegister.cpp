/*
 * Runs a NoticeRegister against a PostgreSQL server that the test starts itself, connecting as
 * different roles to check what each role may read, add, mark, verify and remove, and that the
 * server itself refuses changes made outside the program. initTestCase sets the register up as the
 * postgres owner and creates login roles: two in the manager group, one in HR, one in admin and
 * one in none. Every other slot connects through at(), which asks m_server for an address for the
 * named user. All slots share one server and one register, and Qt runs them in declaration order,
 * so counts and record ids carry over from one slot to the next.
 */
#include "PgServer.h"
#include "TestSupport.h"
#include "register/NoticeRecording.h"
#include "register/NoticeRegister.h"

#include <QDateTime>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

// Builds a notice stamped with the current moment. The name goes in values[0], the infraction text
// "Late for <name>" in values[3] (the text other managers must see blanked), and the employee id
// in values[8]. The file path differs for each id.
RegisterRecord Notice(const QString& name, const QString& id)
{
    RegisterRecord r;
    const QDateTime now = QDateTime::currentDateTime();
    // recordedUtc and localDate come from the same QDateTime, so the stamp and the local date
    // cannot straddle midnight.
    r.recordedUtc = NoticeRegister::utcStamp(now);
    r.localDate = now.date().toString(Qt::ISODate);
    r.values = QStringList { name, QStringLiteral("Ann Lee"), QStringLiteral("Sales"),
        QStringLiteral("Late for %1").arg(name), QStringLiteral("Be on time"), QString(),
        QStringLiteral("Clerk"), QStringLiteral("1 May 2026"), id };
    r.filePath = QStringLiteral("/nowhere/%1.pdf").arg(id);
    r.fileFormat = QStringLiteral("pdf");
    return r;
}

// Counts the records an unfiltered list returns for this connection, or gives -1 when list fails,
// so a failed query fails the QCOMPARE instead of looking like an empty register.
int Count(NoticeRegister& reg)
{
    QList<RegisterRecord> records;
    return reg.list({}, &records) ? int(records.size()) : -1;
}

} // namespace

// A team's register on a PostgreSQL server of the test's own, as its owner, managers, HR
// and an administrator use it.
class TestTeamRegister : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        REQUIRE_PG_SERVER(m_server);
        NoticeRegister owner(m_server.address(QStringLiteral("postgres")));
        QString outcome;
        // The first initialize must create the schema ("set up ..."). The second, on the same
        // server, must succeed and only report that the schema "is current", so initialize has to
        // be repeatable.
        QVERIFY2(owner.initialize(&outcome), qPrintable(owner.error()));
        QVERIFY2(outcome.startsWith(QLatin1String("set up")), qPrintable(outcome));
        QVERIFY2(owner.initialize(&outcome), qPrintable(owner.error()));
        QVERIFY2(outcome.endsWith(QLatin1String("is current")), qPrintable(outcome));
        QString out;
        // Runs after initialize because CREATE ROLE ... IN ROLE needs the brindlemark_* group
        // roles to exist already. nemo gets no group and is the role without rights to the
        // register.
        QVERIFY2(m_server.psql(QStringLiteral("postgres"),
                     QStringLiteral("CREATE ROLE alice LOGIN IN ROLE brindlemark_manager;"
                                    "CREATE ROLE bob LOGIN IN ROLE brindlemark_manager;"
                                    "CREATE ROLE hank LOGIN IN ROLE brindlemark_hr;"
                                    "CREATE ROLE ada LOGIN IN ROLE brindlemark_admin;"
                                    "CREATE ROLE nemo LOGIN;"),
                     &out),
            qPrintable(out));
    }

    // Who reads what: a manager their own, HR everything; the next notice's history crosses
    // managers with dates only.
    void whoSeesWhat()
    {
        NoticeRegister alice(at(QStringLiteral("alice")));
        NoticeRegister bob(at(QStringLiteral("bob")));
        NoticeRegister hank(at(QStringLiteral("hank")));
        RegisterRecord a1 = Notice(QStringLiteral("Jane Roe"), QStringLiteral("E-7"));
        RegisterRecord a2 = Notice(QStringLiteral("Max Poe"), QStringLiteral("E-8"));
        RegisterRecord b1 = Notice(QStringLiteral("Jane Roe"), QStringLiteral("E-7"));
        // alice records two notices and bob one, including the same employee id E-7.
        QVERIFY2(alice.add(a1) && alice.add(a2), qPrintable(alice.error()));
        QVERIFY2(bob.add(b1), qPrintable(bob.error()));

        // A manager lists only their own notices (2 and 1), while HR sees all three. This holds
        // only while nothing else is recorded yet, so this slot must run before any later slot
        // that adds.
        QCOMPARE(Count(alice), 2);
        QCOMPARE(Count(bob), 1);
        QCOMPARE(Count(hank), 3);
        QList<RegisterRecord> earlier;
        // bob asks with lowercase "e-7" and still gets alice's E-7 notice and his own, so id
        // matching ignores case. The window starts one day back.
        QVERIFY(bob.noticesFor(QStringLiteral("e-7"), QDateTime::currentDateTime().addDays(-1), &earlier));
        QCOMPARE(earlier.size(), 2);
        // earlier[0] is alice's notice because it was recorded first. Its date crosses over to
        // bob, but values[3] comes back empty.
        QCOMPARE(earlier[0].localDate, a1.localDate);
        QCOMPARE(earlier[0].values.value(3), QString()); // alice's text stays hers
        QCOMPARE(earlier[1].values.value(3), b1.values[3]);

        NoticeRegister::Verification v;
        // A manager may not verify the chain, and the error names the HR role that may. HR
        // verifies with no findings.
        QVERIFY(!alice.verify(&v));
        QVERIFY2(alice.error().contains(QLatin1String("brindlemark_hr")), qPrintable(alice.error()));
        QVERIFY2(hank.verify(&v), qPrintable(hank.error()));
        QVERIFY2(v.findings.isEmpty(), qPrintable(v.findings.value(0).text));

        // Without a role of the register, nothing is recorded, and the reason says so.
        NoticeRegister nemo(at(QStringLiteral("nemo")));
        RegisterRecord n = Notice(QStringLiteral("No One"), QStringLiteral("E-0"));
        // The add fails for nemo, and error() must carry the word "refused".
        QVERIFY(!nemo.add(n));
        QVERIFY2(nemo.error().contains(QLatin1String("refused")), qPrintable(nemo.error()));
    }

    void theServerRefusesChanges_data()
    {
        // Each row is raw SQL that would alter the register behind the program: rewriting,
        // deleting or truncating entries, moving last_id in register_meta back, deleting removal
        // links, inserting a duplicate of an existing entry, and calling remove_entry directly.
        QTest::addColumn<QString>("sql");
        QTest::addRow("update") << "UPDATE brindlemark.register_entry SET infraction = 'x'";
        QTest::addRow("delete") << "DELETE FROM brindlemark.register_entry";
        QTest::addRow("truncate") << "TRUNCATE brindlemark.register_entry CASCADE";
        QTest::addRow("head moved back")
            << "UPDATE brindlemark.register_meta SET value = '1' WHERE name = 'last_id'";
        QTest::addRow("link deleted") << "DELETE FROM brindlemark.removed_link";
        QTest::addRow("record out of the chain")
            << "INSERT INTO brindlemark.register_entry SELECT * FROM brindlemark.register_entry LIMIT 1";
        QTest::addRow("removal by hand") << "SELECT brindlemark.remove_entry(1, 2)";
    }

    // Tried with psql as a manager, and as HR: the server says no, whatever the program does.
    void theServerRefusesChanges()
    {
        QFETCH(QString, sql);
        // Each statement is tried both as a manager and as HR. psql must report failure and its
        // output must contain ERROR, which shows the refusal comes from the server.
        for (const QString& who : { QStringLiteral("alice"), QStringLiteral("hank") }) {
            QString out;
            QVERIFY2(!m_server.psql(who, sql, &out), qPrintable(who + QStringLiteral(": ") + out));
            QVERIFY2(out.contains(QLatin1String("ERROR")), qPrintable(out));
        }
    }

    void onlyAnAdministratorRemoves()
    {
        NoticeRegister alice(at(QStringLiteral("alice")));
        RegisterRecord r = Notice(QStringLiteral("Lou Gone"), QStringLiteral("E-99"));
        QVERIFY2(alice.add(r), qPrintable(alice.error()));
        // forget returns -1 for a manager, with a "refused" error.
        QCOMPARE(
            alice.forget(QStringLiteral("E-99"), QStringLiteral("alice"), QStringLiteral("pc")), qint64(-1));
        QVERIFY2(alice.error().contains(QLatin1String("refused")), qPrintable(alice.error()));

        NoticeRegister ada(at(QStringLiteral("ada")));
        // The administrator asks with a lowercase id and gets 1 back for the one notice removed.
        // Afterwards nothing matches E-99 and the chain still verifies without findings.
        QCOMPARE(ada.forget(QStringLiteral("e-99"), QStringLiteral("ada"), QStringLiteral("pc")), qint64(1));
        QList<RegisterRecord> left;
        QVERIFY(ada.matching(QStringLiteral("E-99"), &left));
        QVERIFY(left.isEmpty());
        NoticeRegister::Verification v;
        QVERIFY2(ada.verify(&v), qPrintable(ada.error()));
        QVERIFY2(v.findings.isEmpty(), qPrintable(v.findings.value(0).text));
    }

    // A warning's marks on the server: refused when they cannot follow, the chain verifying
    // after each, and the next manager sees its level and status.
    void marksAcrossManagers()
    {
        NoticeRegister alice(at(QStringLiteral("alice")));
        NoticeRegister hank(at(QStringLiteral("hank")));
        RegisterRecord notice = Notice(QStringLiteral("Mo Mark"), QStringLiteral("E-50"));
        notice.level = QStringLiteral("first");
        QVERIFY2(alice.add(notice), qPrintable(alice.error()));
        // Each step pairs a mark with whether alice's addMark must accept it. Traced in order:
        // "upheld" is refused on a fresh notice, "acknowledged", "appealed" and "withdrawn" are
        // taken, and a second "appealed" after the withdrawal is refused.
        const struct
        {
            const char* mark;
            bool taken;
        } steps[] = { { "upheld", false }, { "acknowledged", true }, { "appealed", true },
            { "withdrawn", true }, { "appealed", false } };
        for (const auto& step : steps) {
            RegisterRecord mark;
            // notice.id holds the id that add assigned, so each mark points at that notice.
            mark.markedId = notice.id;
            mark.mark = QLatin1String(step.mark);
            mark.markDate = QDate::currentDate().toString(Qt::ISODate);
            mark.recordedUtc = NoticeRegister::utcStamp(QDateTime::currentDateTime());
            mark.localDate = mark.markDate;
            QCOMPARE(alice.addMark(mark), step.taken);
            // A mark that is not taken must be rejected as a refusal, not fail for another reason.
            QVERIFY2(step.taken || alice.refused(), qPrintable(alice.error()));
            NoticeRegister::Verification v;
            // HR verifies the whole chain after every step, taken or refused, so a refused mark
            // must leave no partial record behind.
            QVERIFY2(hank.verify(&v), qPrintable(hank.error()));
            QVERIFY2(v.findings.isEmpty(), qPrintable(v.findings.value(0).text));
        }
        // Another manager: the level and the status, not the texts.
        NoticeRegister bob(at(QStringLiteral("bob")));
        QList<RegisterRecord> warnings;
        // bob did not record E-50, yet he gets its level "first" and its status "withdrawn", the
        // last mark taken, while its text in values[3] stays empty.
        QVERIFY2(bob.warningsFor(QStringLiteral("E-50"), &warnings), qPrintable(bob.error()));
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0].level, QStringLiteral("first"));
        QCOMPARE(warnings[0].status, QStringLiteral("withdrawn"));
        QCOMPARE(warnings[0].values.value(3), QString());
        // What --level auto counts: another manager's warning in force, not a withdrawn one.
        RegisterRecord inForce = Notice(QStringLiteral("Al Force"), QStringLiteral("E-51"));
        inForce.level = QStringLiteral("first");
        QVERIFY(alice.add(inForce));
        // Points NoticeRecording at bob's connection. activeWarnings must then count the withdrawn
        // E-50 as 0 and alice's in-force E-51 as 1.
        NoticeRecording::useRegister(at(QStringLiteral("bob")));
        for (const auto& [id, count] : { std::pair { "E-50", 0 }, std::pair { "E-51", 1 } }) {
            QList<RegisterRecord> active;
            QString error;
            QVERIFY2(NoticeRecording::activeWarnings(QLatin1String(id), &active, &error), qPrintable(error));
            QCOMPARE(int(active.size()), count);
        }
        // Resets NoticeRecording and clears BRINDLEMARK_REGISTER, so no later slot reads the
        // register chosen here.
        NoticeRecording::reset();
        qunsetenv("BRINDLEMARK_REGISTER");
        // An erasure takes the marks along, and the chain still verifies.
        NoticeRegister ada(at(QStringLiteral("ada")));
        // Erasing E-50 must report more than zero removed records. No remaining record in HR's
        // full list may still point at the erased notice through markedId.
        QVERIFY2(ada.forget(QStringLiteral("E-50"), QStringLiteral("ada"), QStringLiteral("pc")) > 0,
            qPrintable(ada.error()));
        QList<RegisterRecord> all;
        QVERIFY(hank.list({}, &all));
        for (const RegisterRecord& r : all)
            QVERIFY(r.markedId != notice.id);
        NoticeRegister::Verification v;
        QVERIFY2(hank.verify(&v), qPrintable(hank.error()));
        QVERIFY2(v.findings.isEmpty(), qPrintable(v.findings.value(0).text));
    }

    // Many programs at once: one chain, nothing lost, nothing twice.
    void eightWritersOneChain()
    {
        // HR's count before the writers start is the baseline, since earlier slots have already
        // added records.
        NoticeRegister hank(at(QStringLiteral("hank")));
        const int before = Count(hank);
        std::vector<std::unique_ptr<QProcess>> writers;
        for (int i = 0; i < 8; ++i) {
            writers.push_back(std::make_unique<QProcess>());
            // Each writer's stderr goes straight to the test's own stderr, so its failures show up
            // in the log.
            writers.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Odd-numbered writers connect as alice and even ones as bob, each with the arguments
            // "250" and "w<i>". The checks below expect 8 × 250 = 2000 new records, each with a
            // distinct origin starting with 'w'.
            writers.back()->start(QStringLiteral(RECORD_NOTICES),
                { at(i % 2 ? QStringLiteral("alice") : QStringLiteral("bob")), QStringLiteral("250"),
                    QStringLiteral("w%1").arg(i) });
        }
        for (auto& w : writers) {
            // Each writer gets up to 300000 ms, that is five minutes, and must exit with code 0.
            QVERIFY(w->waitForFinished(300000));
            QCOMPARE(w->exitCode(), 0);
        }
        QList<RegisterRecord> all;
        QVERIFY(hank.list({}, &all));
        QCOMPARE(int(all.size()), before + 2000);
        QSet<QString> origins;
        for (const RegisterRecord& r : all)
            if (r.origin.startsWith(QLatin1Char('w')))
                origins.insert(r.origin);
        // 2000 distinct origins together with exactly 2000 new records means no write was lost and
        // none was stored twice. verify then confirms that the concurrent writes form one unbroken
        // chain.
        QCOMPARE(int(origins.size()), 2000);
        NoticeRegister::Verification v;
        QVERIFY2(hank.verify(&v), qPrintable(hank.error()));
        QVERIFY2(v.findings.isEmpty(), qPrintable(v.findings.value(0).text));
    }

    // A server stopped and started again: the connection is made anew, no record lost.
    void aRestartedServer()
    {
        NoticeRegister bob(at(QStringLiteral("bob")));
        RegisterRecord first = Notice(QStringLiteral("Kay Dee"), QStringLiteral("E-31"));
        QVERIFY(bob.add(first));
        QVERIFY(m_server.stop());
        RegisterRecord second = Notice(QStringLiteral("Kay Dee"), QStringLiteral("E-31"));
        // While the server is down, add must fail with "cannot be reached" and must not drop the
        // connection object for good.
        QVERIFY(!bob.add(second));
        QVERIFY2(bob.error().contains(QLatin1String("cannot be reached")), qPrintable(bob.error()));
        QVERIFY(m_server.start());
        // The same NoticeRegister reconnects by itself after the restart. The new id directly
        // follows the first, so the failed attempt consumed no id.
        QVERIFY2(bob.add(second), qPrintable(bob.error()));
        QCOMPARE(second.id, first.id + 1);
    }

    void theOwnerAloneChangesTheShape()
    {
        QString out;
        // Removes the newest migration row so the schema looks one version behind the program.
        QVERIFY(m_server.psql(QStringLiteral("postgres"),
            QStringLiteral("DELETE FROM brindlemark.brindlemark_migration WHERE version = "
                           "(SELECT MAX(version) FROM brindlemark.brindlemark_migration)"),
            &out));
        NoticeRegister alice(at(QStringLiteral("alice")));
        RegisterRecord r = Notice(QStringLiteral("Old Shape"), QStringLiteral("E-5"));
        // A manager's add must then fail, and its error must point to "register init", the owner's
        // job.
        QVERIFY(!alice.add(r));
        QVERIFY2(alice.error().contains(QLatin1String("register init")), qPrintable(alice.error()));
        // Restores the deleted row: with versions 1..5, deleting 5 leaves MAX 4, and MAX + 1 puts
        // back 5.
        QVERIFY(m_server.psql(QStringLiteral("postgres"),
            QStringLiteral("INSERT INTO brindlemark.brindlemark_migration (version) SELECT MAX(version) + 1 "
                           "FROM brindlemark.brindlemark_migration"),
            &out));
        QVERIFY2(alice.add(r), qPrintable(alice.error()));
    }

private:
    QString at(const QString& user) const { return m_server.address(user); }

    // Declared before m_server, so it is constructed first and destroyed last.
    TemporaryConfigHome m_config;
    PgServer m_server;
};

QTEST_GUILESS_MAIN(TestTeamRegister)
#include "TestTeamRegister.moc"
