/*
 * Exercises the notice register on real SQLite files, both through NoticeRegister directly and
 * through NoticeRecording as the program records a saved notice. It covers the hash chain, what
 * verify reports after outside edits, removals, migration, failures that leave the file as it was
 * and queue the record in an outbox, damage, read-only and full disks, and several writers at
 * once. Scratch points XDG_DATA_HOME at a fresh folder and resets NoticeRecording, so each test
 * starts without a register. Outside edits and inspections go through separate programs: sqlite3,
 * grep, sha256sum and chattr. main turns this same binary into a recorder or a dying announcer
 * when an environment variable asks for it.
 */
#include "TestSupport.h"
#include "core/Clock.h"
#include "register/NoticeRecording.h"
#include "register/NoticeRegister.h"
#include "register/RegisterSql.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Nine fields with the name first and the ID last. Index 3 is the field written to the infraction
// column, as the rehash case shows.
QStringList Values(const QString& name, const QString& id)
{
    return { name, QStringLiteral("Ann Lee"), QStringLiteral("Sales"), QStringLiteral("Late three times"),
        QStringLiteral("Be on time"), QStringLiteral("Dismissal"), QStringLiteral("Clerk"),
        QStringLiteral("1 May 2026"), id };
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    // On failure, QVERIFY and QCOMPARE only return from this helper. The failure is still
    // recorded, but the calling test carries on.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The file's digest, read by another program: a descriptor of the register opened and
// closed in this process would drop the locks its open connections hold on it.
QByteArray Digest(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("sha256sum"), { path });
    p.waitForFinished(30000);
    // sha256sum prints the hex digest before the file name, so the first 64 characters are the
    // digest alone.
    return p.readAllStandardOutput().left(64);
}

// Whether `needle` is anywhere in the file, in any letter case, as grep reads it: no
// descriptor of the register is opened in this process.
bool Holds(const QString& path, const QString& needle)
{
    // A missing file counts as not holding the text. -a reads the binary file as text, -q answers
    // by exit status alone, and -F takes the needle literally rather than as a pattern.
    return QFileInfo::exists(path)
        && QProcess::execute(QStringLiteral("grep"), { QStringLiteral("-aqiF"), needle, path }) == 0;
}

// Runs the sqlite3 tool on the file, as a user editing the register by hand would.
QString Sqlite(const QString& db, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), { db, sql });
    p.waitForFinished(30000);
    // Output and errors are joined, so a statement that printed nothing and reported no error
    // gives an empty string, which the tests take as success.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

QStringList Texts(const NoticeRegister::Verification& v)
{
    QStringList texts;
    for (const auto& f : v.findings)
        texts << f.text;
    return texts;
}

// A register in a folder of its own, recorded into as the program does.
struct Scratch
{
    QTemporaryDir dir;
    // Read in its initializer, before the constructor body changes the variable, so the destructor
    // can put back the earlier value.
    QByteArray oldData = qgetenv("XDG_DATA_HOME");
    Scratch()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
        // Drops whatever NoticeRecording held from an earlier test, so its next record starts from
        // this folder.
        NoticeRecording::reset();
    }
    ~Scratch()
    {
        NoticeRecording::reset();
        qputenv("XDG_DATA_HOME", oldData);
    }
    // The path the tests expect NoticeRecording to use under the data folder set above.
    QString registerPath() const { return dir.path() + QStringLiteral("/brindlemark/register.sqlite"); }
    // A saved notice and its record.
    NoticeRecording::Outcome save(const QString& name, const QString& id = QStringLiteral("E1"))
    {
        // count is raised first, so the first save writes "1-name.doc" and the second
        // "2-name.doc". Tests rebuild these names, for example "2-B.doc" for the second save.
        const QString file = dir.filePath(QStringLiteral("%1-%2.doc").arg(++count).arg(name));
        WriteBytes(file, "notice for " + name.toUtf8());
        // An empty template path. The first record's templatePath is later checked to be empty.
        return NoticeRecording::record(Values(name, id), file, QString());
    }
    qint64 entries()
    {
        NoticeRegister reg(registerPath());
        QList<RegisterRecord> all;
        NoticeRegister::Filter everything;
        // Removal entries are counted too, not only notices.
        everything.noticesOnly = false;
        // Returns -1 when listing fails, which a polling check such as "more than 300" treats as
        // not yet.
        return reg.list(everything, &all) ? all.size() : -1;
    }
    int count = 0;
};

// The test program started again as a recorder: appends notices until killed or done.
int RecorderMain(const QString& path, int count, const QString& tag)
{
    // Opens its own NoticeRegister, so each thread or child process writes through a connection of
    // its own.
    NoticeRegister reg(path);
    for (int i = 0; i < count; ++i) {
        RegisterRecord r;
        r.recordedUtc = NoticeRegister::utcStamp(QDateTime::currentDateTime());
        r.localDate = QDate::currentDate().toString(Qt::ISODate);
        // Names are "tag i", unique as long as the tags differ, and the ID is the tag.
        r.values = Values(QStringLiteral("%1 %2").arg(tag).arg(i), tag);
        // These paths lead to no file, so verify reports each of these records' files as missing.
        r.filePath = QStringLiteral("/nowhere/%1-%2.doc").arg(tag).arg(i);
        if (!reg.add(r)) {
            // A failure prints the register's error and returns 1, which the test reads as the
            // child's exit code.
            std::fprintf(stderr, "%s\n", qPrintable(reg.error()));
            return 1;
        }
    }
    return 0;
}

QProcess* StartRecorder(const QString& path, int count, const QString& tag)
{
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(
        QStringLiteral("REGISTER_TEST_RECORDER"), QStringLiteral("%1|%2|%3").arg(path).arg(count).arg(tag));
    p->setProcessEnvironment(env);
    // The child's error output goes straight to this process's, so a recorder's failure message
    // appears in the test log.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same test binary with no arguments.
    p->start(QCoreApplication::applicationFilePath(), {});
    // The caller owns the returned process.
    return p;
}

} // namespace

// The register on real SQLite files: the chain, what verify finds, removals, failures that
// cost no notice and no record, and writers at the same time.
class TestNoticeRegister : public QObject
{
    Q_OBJECT

private slots:
    void recordsAreChainedAndVerify()
    {
        Scratch s;
        TemporaryConfigHome config;
        QVERIFY(s.save(QStringLiteral("Jane Doe"), QStringLiteral("17")).recorded);
        QVERIFY(s.save(QStringLiteral("John Roe"), QStringLiteral("18")).recorded);
        // A notice without an ID (and one with no field at all) is recorded as well.
        QVERIFY(s.save(QStringLiteral("Nobody"), QString()).recorded);
        const QString blank = s.dir.filePath(QStringLiteral("blank.doc"));
        WriteBytes(blank, "blank");
        // An empty field list.
        QVERIFY(NoticeRecording::record(QStringList(), blank, QString()).recorded);
        const NoticeRecording::Outcome again = s.save(QStringLiteral("Jane Doe"), QStringLiteral("17"));
        QVERIFY(again.recorded);
        // The repeated name and ID report the first save as their one earlier notice.
        QCOMPARE(again.earlier.size(), 1);
        QVERIFY(
            NoticeRecording::earlierLine(Values(QStringLiteral("Jane Doe"), QStringLiteral("17")), again)
                .startsWith(QStringLiteral("Jane Doe (ID 17): 1 earlier notice in the last 12 months: ")));

        // The file and its folder are the user's alone.
        QCOMPARE(QFile::permissions(s.registerPath()) & 0x0077, QFileDevice::Permissions());
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(s.registerPath()).absolutePath()).constData(), &st), 0);
        // The folder's mode must be exactly 0700, read, write and search for the owner only.
        QCOMPARE(st.st_mode & 0777, 0700u);
        QCOMPARE(Sqlite(s.registerPath(), QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
        // Write-ahead logging, and schema version 5 right after creation.
        QCOMPARE(Sqlite(s.registerPath(), QStringLiteral("PRAGMA user_version")), QStringLiteral("5"));

        NoticeRegister reg(s.registerPath());
        NoticeRegister::Verification v;
        QVERIFY(reg.verify(&v));
        QCOMPARE(Texts(v), QStringList());
        // Five entries, each with its notice file present.
        QCOMPARE(v.entries, 5);
        QCOMPARE(v.files, 5);

        RegisterRecord first;
        QVERIFY(reg.find(1, &first));
        QCOMPARE(first.employeeName(), QStringLiteral("Jane Doe"));
        QCOMPARE(first.fileFormat, QStringLiteral("doc"));
        // The 64 hex characters of a SHA-256 digest.
        QCOMPARE(first.fileSha256.size(), 64);
        QVERIFY(first.templatePath.isEmpty());
        QCOMPARE(first.login, NoticeRecording::login());

        // Newest first; the employee by a part of the name or the ID, any letter case.
        QList<RegisterRecord> found;
        NoticeRegister::Filter jane;
        jane.employee = QStringLiteral("jANE");
        QVERIFY(reg.list(jane, &found));
        QCOMPARE(found.size(), 2);
        // Newest first, so the repeated notice, id 5, comes before id 1.
        QCOMPARE(found[0].id, 5);
        jane.employee = QStringLiteral("18");
        QVERIFY(reg.list(jane, &found));
        QCOMPARE(found.size(), 1);
        // A '%' matches nothing, so the filter text is not used as a LIKE wildcard.
        jane.employee = QStringLiteral("%");
        QVERIFY(reg.list(jane, &found));
        QCOMPARE(found.size(), 0);
    }

    // A register of an earlier release is brought up to date and keeps its records, which
    // verify checks with their hashes of then, and the keyed chain goes on after them.
    void anOlderRegisterIsMigrated()
    {
        Scratch s;
        TemporaryConfigHome config;
        // The folder is made by hand because no save has created it yet.
        QDir().mkpath(QFileInfo(s.registerPath()).absolutePath());
        QStringList sql;
        for (int step = 0; step < 2; ++step)
            sql += RegisterSql::migrations()[step];
        RegisterRecord old;
        old.id = 1;
        old.recordedUtc = QStringLiteral("2025-01-02T03:04:05.000Z");
        old.localDate = QStringLiteral("2025-01-02");
        old.values = Values(QStringLiteral("Old  Name"), QStringLiteral("O-1"));
        old.filePath = s.dir.filePath(QStringLiteral("old.doc"));
        WriteBytes(old.filePath, "old");
        old.fileSha256 = FileSha256(old.filePath);
        // contentHash, without a key, where the rehash case below uses keyedHash. The stored name
        // keeps its two spaces.
        old.hash = old.contentHash();
        sql << QStringLiteral(
            "INSERT INTO register_entry VALUES (1, 'notice', '%1', '%2', 'Old  Name', 'Ann Lee', "
            "'Sales', 'Late three times', 'Be on time', 'Dismissal', 'Clerk', '1 May 2026', 'O-1', "
            "'o-1', 'old  name\no-1', '%3', '', 0, '%4', '', '', '', '', '', 0, '', '', '', '%5')")
                   .arg(old.recordedUtc, old.localDate, old.filePath, old.fileSha256, old.hash)
            << QStringLiteral("PRAGMA user_version = 2");
        // An empty output means every statement ran.
        QCOMPARE(Sqlite(s.registerPath(), sql.join(QStringLiteral(";\n"))), QString());

        // This save opens the version-2 register and brings it to version 5 before adding its own
        // record.
        QVERIFY(s.save(QStringLiteral("New")).recorded);
        QCOMPARE(Sqlite(s.registerPath(), QStringLiteral("PRAGMA user_version")), QStringLiteral("5"));
        // The old record and the new one.
        QCOMPARE(s.entries(), 2);
        NoticeRegister reg(s.registerPath());
        NoticeRegister::Verification v;
        QVERIFY(reg.verify(&v));
        QVERIFY2(Texts(v).isEmpty(), qPrintable(Texts(v).join(QLatin1Char('\n'))));
        // Its keys are those of this release: the name is found with one space.
        QCOMPARE(reg.forget(QStringLiteral("old name"), QString(), QString()), 1);
    }

    // What verify finds after the register or a notice was changed outside the program.
    void verifyFindsTampering_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("finding");
        QTest::addRow("record changed") << "UPDATE register_entry SET infraction = 'Nothing' WHERE id = 2"
                                        << ""
                                        << "record 2 was changed outside the program";
        QTest::addRow("record deleted") << "DELETE FROM register_entry WHERE id = 2"
                                        << ""
                                        << "record 2 is missing: it was deleted outside the program";
        // Setting record 2's hash by hand breaks the next link: record 3 names a previous hash
        // that no longer matches.
        QTest::addRow("hash recomputed by hand")
            << "UPDATE register_entry SET hash = 'ab', infraction = 'x' WHERE id = 2"
            << ""
            << "record 3 does not follow the record before it";
        // %1 is filled in with the second notice's path.
        QTest::addRow("file changed") << ""
                                      << "changed"
                                      << "the file %1 was changed since it was recorded";
        QTest::addRow("file missing") << ""
                                      << "missing"
                                      << "the file %1 is missing";
    }
    void verifyFindsTampering()
    {
        QFETCH(QString, sql);
        QFETCH(QString, file);
        QFETCH(QString, finding);
        Scratch s;
        TemporaryConfigHome config;
        for (const char* name : { "A", "B", "C" })
            QVERIFY(s.save(QLatin1String(name)).recorded);
        // The second save wrote "2-B.doc".
        const QString second = s.dir.filePath(QStringLiteral("2-B.doc"));
        if (!sql.isEmpty())
            QCOMPARE(Sqlite(s.registerPath(), sql), QString());
        if (file == QLatin1String("changed"))
            WriteBytes(second, "notice for B, edited");
        if (file == QLatin1String("missing"))
            QVERIFY(QFile::remove(second));

        NoticeRegister reg(s.registerPath());
        NoticeRegister::Verification v;
        QVERIFY(reg.verify(&v));
        const QStringList texts = Texts(v);
        if (!file.isEmpty())
            finding = finding.arg(second);
        QVERIFY2(texts.join('|').contains(finding), qPrintable(texts.join('\n')));
        if (!file.isEmpty()) {
            // A file finding comes alone. fileStatus is keyed by record id, here 2.
            QCOMPARE(texts.size(), 1);
            QCOMPARE(v.fileStatus.value(2),
                file == QLatin1String("missing") ? NoticeRegister::FileStatus::Missing
                                                 : NoticeRegister::FileStatus::Changed);
        }
    }

    void forgetAndPurgeKeepTheChain()
    {
        Scratch s;
        TemporaryConfigHome config;
        // J-1 and j-1 differ only in case, and forget matches both.
        s.save(QStringLiteral("Jane"), QStringLiteral("J-1"));
        s.save(QStringLiteral("John"), QStringLiteral("J-2"));
        s.save(QStringLiteral("Jane"), QStringLiteral("j-1"));
        s.save(QStringLiteral("John"), QStringLiteral("J-2"));
        QCOMPARE(Sqlite(s.registerPath(), QStringLiteral("SELECT COUNT(*) FROM register_entry")),
            QStringLiteral("4"));

        NoticeRegister reg(s.registerPath());
        // Two notices are removed, and the removal itself is entered as record 5.
        QCOMPARE(reg.forget(QStringLiteral("J-1"), QStringLiteral("hr"), QStringLiteral("pc")), 2);
        NoticeRegister::Verification v;
        QVERIFY(reg.verify(&v));
        QCOMPARE(Texts(v), QStringList());
        QList<RegisterRecord> left;
        // The default filter lists notices only: the two remaining notices are listed and the
        // removal entry is not.
        QVERIFY(reg.list({}, &left));
        QCOMPARE(left.size(), 2);
        // Nothing of the employee is left, the removal included.
        QCOMPARE(Sqlite(s.registerPath(),
                     QStringLiteral("SELECT COUNT(*) FROM register_entry WHERE employee_search LIKE '%jane%' "
                                    "OR removal_reason LIKE '%J-1%'")),
            QStringLiteral("0"));
        RegisterRecord removal;
        QVERIFY(reg.find(5, &removal));
        // The removal entry counts the two notices and keeps the login passed to forget.
        QCOMPARE(removal.kind, RegisterRecord::kRemoval);
        QCOMPARE(removal.removedCount, 2);
        QCOMPARE(removal.login, QStringLiteral("hr"));

        // A cutoff a minute ahead makes both remaining notices old enough, so the purge returns 2.
        QCOMPARE(reg.purge(QDateTime::currentDateTimeUtc().addSecs(60),
                     QStringLiteral("older than 24 months"), QStringLiteral("hr"), QStringLiteral("pc")),
            2);
        QVERIFY(reg.verify(&v));
        QCOMPARE(Texts(v), QStringList());
        QVERIFY(reg.list({}, &left));
        QCOMPARE(left.size(), 0);
        // Nothing to remove: no removal entry either.
        QCOMPARE(reg.forget(QStringLiteral("nobody"), QString(), QString()), 0);

        // Later notices follow the removals; the links of a removal are tamper-evident too.
        s.save(QStringLiteral("Jim"), QStringLiteral("J-3"));
        QVERIFY(reg.verify(&v));
        QCOMPARE(Texts(v), QStringList());
        QCOMPARE(
            Sqlite(s.registerPath(), QStringLiteral("DELETE FROM removed_link WHERE id = 1")), QString());
        QVERIFY(reg.verify(&v));
        QVERIFY2(Texts(v).join('|').contains(QStringLiteral("record 1 is missing")),
            qPrintable(Texts(v).join('\n')));
        QVERIFY(Texts(v).join('|').contains(QStringLiteral("record 5: what it removed was changed")));
    }

    // A register that cannot take the record: the notice stays, the user is told once, the
    // file is left as it was, and the record waits in the outbox where one can be written.
    void failuresCostNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("queued");
        // Every row expects the record to be queued.
        QTest::addRow("not a database") << "garbage"
                                        << "the file is not a register database" << true;
        QTest::addRow("another program's database") << "foreign"
                                                    << "the file is a database of another program" << true;
        QTest::addRow("newer register") << "newer"
                                        << "it was written by a newer version of Brindlemark" << true;
        QTest::addRow("a folder") << "folder"
                                  << "it is a folder" << true;
        QTest::addRow("unwritable") << "immutable"
                                    << "it cannot be written (read-only)" << true;
        QTest::addRow("locked by another program") << "locked"
                                                   << "it is locked by another program" << true;
    }
    void failuresCostNothing()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        QFETCH(bool, queued);
        Scratch s;
        TemporaryConfigHome config;
        double now = 0;
        // A clock the test moves by hand. The guard, declared after now, puts the real clock back
        // before now goes out of scope.
        Clock::setMonotonic([&now] { return now; });
        const auto restore = qScopeGuard([] { Clock::setMonotonic(nullptr); });
        QDir().mkpath(QFileInfo(s.registerPath()).absolutePath());
        // Declared at this level so the sqlite3 process keeps its lock until the end of the test,
        // not just the end of its branch.
        QProcess holder;
        if (how == QLatin1String("garbage")) {
            // 5000 bytes that do not form an SQLite file.
            WriteBytes(s.registerPath(), QByteArray(5000, 'x'));
        } else if (how == QLatin1String("foreign")) {
            // A valid database holding only a table of its own.
            QCOMPARE(Sqlite(s.registerPath(), QStringLiteral("CREATE TABLE accounts (x)")), QString());
        } else if (how == QLatin1String("folder")) {
            // The register's path made into a directory.
            QVERIFY(QDir().mkpath(s.registerPath()));
        } else {
            // The remaining cases start from a working register with one record.
            QVERIFY(s.save(QStringLiteral("First")).recorded);
            if (how == QLatin1String("newer")) {
                // A schema version above 5.
                QCOMPARE(Sqlite(s.registerPath(), QStringLiteral("PRAGMA user_version = 7")), QString());
            } else if (how == QLatin1String("immutable")) {
                const QStringList paths { s.registerPath(), QFileInfo(s.registerPath()).absolutePath() };
                // chattr +i makes both the file and its folder immutable. Where chattr fails, the
                // row is skipped.
                if (QProcess::execute(QStringLiteral("chattr"), QStringList { QStringLiteral("+i") } + paths)
                    != 0)
                    QSKIP("chattr +i is not available here");
            } else {
                // Another program holds the write lock, as long as it likes.
                holder.start(QStringLiteral("sqlite3"), { s.registerPath() });
                // BEGIN EXCLUSIVE takes the write lock, and sqlite3 keeps it while it waits for
                // more input.
                holder.write("BEGIN EXCLUSIVE;\n");
                // The holder reads its input in its own time, so this polls until another
                // connection is refused as locked.
                QTRY_VERIFY(Sqlite(s.registerPath(), QStringLiteral("BEGIN IMMEDIATE; ROLLBACK;"))
                                .contains(QStringLiteral("locked")));
            }
            // Drops the connection the first save left open, so the next save opens the file in
            // the state just made.
            NoticeRecording::reset();
        }
        const QByteArray before
            = QFileInfo(s.registerPath()).isFile() ? Digest(s.registerPath()) : QByteArray();

        // Two saves, to show that the second is queued without a second message.
        const NoticeRecording::Outcome first = s.save(QStringLiteral("Second"));
        const NoticeRecording::Outcome second = s.save(QStringLiteral("Third"));
        QVERIFY(!first.recorded);
        QVERIFY(!second.recorded);
        QCOMPARE(first.queued, queued);
        QCOMPARE(second.queued, queued);
        const QString told = queued
            ? QStringLiteral("The notice was saved; the register %1 cannot take its record now (%2)")
                  .arg(s.registerPath(), reason)
            : QStringLiteral("The notice was saved, but it could not be recorded in the register %1: %2")
                  .arg(s.registerPath(), reason);
        QVERIFY2(first.message.startsWith(told), qPrintable(first.message));
        QCOMPARE(second.message, QString()); // told once
        // Both records wait in the outbox.
        QCOMPARE(NoticeRecording::waiting(), queued ? 2 : 0);
        // count - 1 is Second's number, because Third was saved after it.
        QVERIFY(QFile::exists(s.dir.filePath(QStringLiteral("%1-Second.doc").arg(s.count - 1))));
        if (QFileInfo(s.registerPath()).isFile())
            QCOMPARE(Digest(s.registerPath()), before);

        if (how == QLatin1String("immutable"))
            QProcess::execute(QStringLiteral("chattr"),
                { QStringLiteral("-i"), s.registerPath(), QFileInfo(s.registerPath()).absolutePath() });
        if (how == QLatin1String("locked")) {
            // Rolls back and quits, releasing the lock.
            holder.write("ROLLBACK;\n.quit\n");
            QVERIFY(holder.waitForFinished(10000));
        }
        if (how == QLatin1String("immutable") || how == QLatin1String("locked")) {
            // The register takes notices again, those that waited first, in order, once each,
            // once it is tried again.
            QVERIFY(!s.save(QStringLiteral("Soon")).recorded);
            // Moving the test clock forward lets the next save try the register again.
            now += 10;
            QVERIFY(s.save(QStringLiteral("Fourth")).recorded);
            QCOMPARE(NoticeRecording::waiting(), 0);
            NoticeRegister reg(s.registerPath());
            QList<RegisterRecord> all;
            QVERIFY2(reg.list({}, &all), qPrintable(reg.error()));
            QStringList names;
            for (const RegisterRecord& r : all)
                names.prepend(r.employeeName());
            // The queued records and Soon come before Fourth, each once.
            QCOMPARE(names, QStringList({ "First", "Second", "Third", "Soon", "Fourth" }));
            NoticeRegister::Verification v;
            QVERIFY(reg.verify(&v));
            QCOMPARE(Texts(v), QStringList());
        }
    }

    // A page overwritten in the middle of a real register: reading stops there, and every
    // reader says the register is damaged instead of taking the page for its end.
    void aDamagedPageIsNoEnd()
    {
        Scratch s;
        TemporaryConfigHome config;
        const QString file = s.dir.filePath(QStringLiteral("notice.doc"));
        WriteBytes(file, "notice");
        // Sixty records with a 300-character infraction spread the table over several leaf pages.
        for (int i = 0; i < 60; ++i) {
            QStringList values = Values(QStringLiteral("Person %1").arg(i), QStringLiteral("P-%1").arg(i));
            values[3] = QString(300, QLatin1Char('x'));
            QVERIFY(NoticeRecording::record(values, file, QString()).recorded);
        }
        NoticeRecording::reset(); // closed: the log is in the file
        // dbstat lists the table's pages, and the leaves hold the rows.
        const QStringList leaves = Sqlite(s.registerPath(),
            QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'register_entry' AND pagetype = 'leaf' "
                           "ORDER BY pageno"))
                                       .split(QLatin1Char('\n'));
        // At least four leaves, so the middle one has records on both sides.
        QVERIFY(leaves.size() >= 4);
        {
            QFile f(s.registerPath());
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Page numbers start at 1 and each page is taken as 4096 bytes, so page n starts at (n
            // - 1) * 4096.
            QVERIFY(f.seek(qint64(leaves[leaves.size() / 2].toInt() - 1) * 4096));
            // Replaces the whole leaf with one repeated byte.
            f.write(QByteArray(4096, char(0xa5)));
        }
        const QByteArray before = Digest(s.registerPath());
        NoticeRegister reg(s.registerPath());
        NoticeRegister::Verification v;
        // verify fails as a whole instead of reporting findings.
        QVERIFY(!reg.verify(&v));
        QVERIFY2(
            reg.error().startsWith(QStringLiteral("the file is damaged: it cannot be read past record ")),
            qPrintable(reg.error()));
        QList<RegisterRecord> records;
        // Listing, reading older records and purging fail as well, and purge reports -1.
        QVERIFY(!reg.list({}, &records));
        QVERIFY(!reg.olderThan(QDateTime::currentDateTimeUtc().addDays(1), &records));
        QCOMPARE(reg.purge(
                     QDateTime::currentDateTimeUtc().addDays(1), QStringLiteral("all"), QString(), QString()),
            -1);
        // None of these readers, nor the purge, wrote to the file.
        QCOMPARE(Digest(s.registerPath()), before);
    }

    // What verify finds at the chain's end and without the key: removing the newest records
    // (with or without the head kept in the file), emptying the file, rewriting a record and
    // every hash after it without the key, editing the columns a notice is found by.
    void theEndTheKeyAndTheColumns_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("finding");
        QTest::addRow("newest deleted")
            << "tail"
            << "records 4 to 5 are missing: they were the newest, deleted outside the program";
        QTest::addRow("newest deleted, head rewound") << "tail and head"
                                                      << "records 4 to 5 are missing: they were the newest";
        QTest::addRow("emptied") << "empty"
                                 << "the register is empty, but it held 5 records";
        QTest::addRow("chain rewritten without the key") << "rehash"
                                                         << "record 2 was changed outside the program";
        QTest::addRow("employee key edited") << "keys"
                                             << "record 2: the columns it is found by were changed";
        QTest::addRow("key gone") << "no key"
                                  << "the register's key is missing (its key ";
    }
    void theEndTheKeyAndTheColumns()
    {
        QFETCH(QString, how);
        QFETCH(QString, finding);
        Scratch s;
        TemporaryConfigHome config;
        for (const char* name : { "A", "B", "C", "D", "E" })
            QVERIFY(s.save(QLatin1String(name), QLatin1String(name)).recorded);
        // Closes NoticeRecording's connection before the file is edited from outside.
        NoticeRecording::reset();
        const QString db = s.registerPath();
        if (how.startsWith(QLatin1String("tail"))) {
            QCOMPARE(Sqlite(db, QStringLiteral("DELETE FROM register_entry WHERE id > 3")), QString());
            // Also rewinds register_meta's last_id and last_hash to record 3, so the file's head
            // agrees with what is left.
            if (how == QLatin1String("tail and head"))
                QCOMPARE(
                    Sqlite(db,
                        QStringLiteral("UPDATE register_meta SET value = '3' WHERE name = 'last_id';"
                                       "UPDATE register_meta SET value = (SELECT hash FROM register_entry "
                                       "WHERE id = 3) WHERE name = 'last_hash'")),
                    QString());
        } else if (how == QLatin1String("empty")) {
            // The database and its -wal and -shm files all go, then an empty file takes the path.
            for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
                QFile::remove(db + suffix);
            WriteBytes(db, QByteArray());
        } else if (how == QLatin1String("rehash")) {
            // Someone who knows the program but not the key: record 2 changed, and every
            // hash from it on made again, the file's head too.
            NoticeRegister reg(db);
            QString previous;
            QStringList sql;
            // Record 1 keeps its hash. From record 2 on, each previous_hash is the new hash before
            // it, and each hash is made with a key other than the register's.
            for (qint64 id = 1; id <= 5; ++id) {
                RegisterRecord r;
                QVERIFY(reg.find(id, &r));
                if (id >= 2) {
                    if (id == 2)
                        r.values[3] = QStringLiteral("Nothing happened");
                    r.previousHash = previous;
                    r.hash = r.keyedHash(QByteArray(32, 'k'));
                    sql << QStringLiteral(
                        "UPDATE register_entry SET infraction = '%1', previous_hash = '%2', hash = '%3' "
                        "WHERE id = %4")
                               .arg(r.values[3], r.previousHash, r.hash)
                               .arg(id);
                }
                previous = r.hash;
            }
            // The file's head, last_hash, is moved to the forged end of the chain.
            sql << QStringLiteral("UPDATE register_meta SET value = '%1' WHERE name = 'last_hash'")
                       .arg(previous);
            QCOMPARE(Sqlite(db, sql.join(QLatin1Char(';'))), QString());
        } else if (how == QLatin1String("keys")) {
            // Changes only the column a record is found by.
            QCOMPARE(Sqlite(db, QStringLiteral("UPDATE register_entry SET employee_key = 'x' WHERE id = 2")),
                QString());
        } else {
            // Deletes every key file in the registers folder under the config folder.
            for (const QString& key :
                QDir(config.path() + QStringLiteral("/brindlemark/registers")).entryList({ "*.key" }))
                QVERIFY(QFile::remove(config.path() + QStringLiteral("/brindlemark/registers/") + key));
        }
        NoticeRegister reg(db);
        NoticeRegister::Verification v;
        // verify still succeeds, and the damage comes as a finding.
        QVERIFY2(reg.verify(&v), qPrintable(reg.error()));
        QVERIFY2(Texts(v).join('|').contains(finding), qPrintable(Texts(v).join('\n')));
        if (how == QLatin1String("tail")) {
            // The next notice does not take a removed record's number.
            QVERIFY(s.save(QStringLiteral("F")).recorded);
            QList<RegisterRecord> all;
            QVERIFY(reg.list({}, &all));
            QCOMPARE(all.front().id, 6);
        }
    }

    // An erasure finds the employee by the ID in another form or case, or by the whole name,
    // also in a notice without an ID; afterwards no byte of what it removed is left in the
    // register's files, while another connection holds it open.
    void erasureLeavesNoByte_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("kept");
        QTest::addRow("by the ID, in another form and case")
            << QStringLiteral("ｚｑ-１") << QStringList { "marker-one", "marker-two", "ZQ-1" }
            << QStringList { "marker-three", "marker-other" };
        QTest::addRow("by the name, its spaces and case aside")
            << QStringLiteral(" zelda  QUUX")
            << QStringList { "marker-one", "marker-two", "marker-three", "Zelda" }
            << QStringList { "marker-other" };
    }
    void erasureLeavesNoByte()
    {
        QFETCH(QString, who);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, kept);
        Scratch s;
        TemporaryConfigHome config;
        const auto record = [&](const QString& name, const QString& id, const QString& marker) {
            // Each notice gets a file named after its marker, and the marker leads the infraction
            // text so grep can find it in the database files.
            const QString file = s.dir.filePath(marker + QStringLiteral(".doc"));
            WriteBytes(file, "notice");
            QStringList values = Values(name, id);
            values[3] = marker + QLatin1Char(' ') + QString(2000, QLatin1Char('z')); // past one page
            QVERIFY(NoticeRecording::record(values, file, QString()).recorded);
        };
        // Two notices for the same person with the ID in different cases, one for another person,
        // and one with the same name in lower case and no ID.
        record(QStringLiteral("Zelda Quux"), QStringLiteral("ZQ-1"), QStringLiteral("marker-one"));
        record(QStringLiteral("Other Person"), QStringLiteral("OP-2"), QStringLiteral("marker-other"));
        record(QStringLiteral("Zelda Quux"), QStringLiteral("zq-1"), QStringLiteral("marker-two"));
        record(QStringLiteral("zelda quux"), QString(), QStringLiteral("marker-three"));

        NoticeRegister reg(s.registerPath());
        // gone holds one text more than the notices removed, namely the ID or the name: 2 removed
        // by the ID, 3 by the name.
        QCOMPARE(reg.forget(who, QStringLiteral("hr"), QStringLiteral("pc")), qint64(gone.size() - 1));
        const QString db = s.registerPath();
        for (const QString& text : gone)
            for (const QString& file : { db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm") })
                QVERIFY2(!Holds(file, text), qPrintable(text + QStringLiteral(" is still in ") + file));
        for (const QString& text : kept)
            QVERIFY2(Holds(db, text) || Holds(db + QStringLiteral("-wal"), text), qPrintable(text));
        NoticeRegister::Verification v;
        QVERIFY(reg.verify(&v));
        QCOMPARE(Texts(v), QStringList());
    }

    // A register deleted, or put back from a copy, while a program holds it open: the next
    // notice goes into the register at the path, and a new one is said.
    void registerDeletedOrReplacedWhileOpen()
    {
        Scratch s;
        TemporaryConfigHome config;
        const QString db = s.registerPath();
        const QString copy = s.dir.filePath(QStringLiteral("copy.sqlite"));
        QVERIFY(s.save(QStringLiteral("A")).recorded);
        QVERIFY(s.save(QStringLiteral("B")).recorded);
        // VACUUM INTO writes a copy that holds A and B.
        QCOMPARE(Sqlite(db, QStringLiteral("VACUUM INTO '%1'").arg(copy)), QString());
        QVERIFY(s.save(QStringLiteral("C")).recorded);

        // rename puts the copy in the register's place while NoticeRecording still has the old
        // file open.
        QVERIFY(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(db).constData()) == 0);
        const NoticeRecording::Outcome d = s.save(QStringLiteral("D"));
        QVERIFY2(d.recorded, qPrintable(d.message));
        NoticeRegister reg(db);
        QList<RegisterRecord> all;
        QVERIFY(reg.list({}, &all));
        QCOMPARE(all.size(), 3);
        QCOMPARE(all.front().employeeName(), QStringLiteral("D"));
        QCOMPARE(all.front().id, 4); // after C, which the copy lacks and verify names
        NoticeRegister::Verification v;
        QVERIFY(reg.verify(&v));
        QVERIFY2(Texts(v).join('|').contains(QStringLiteral("record 3 is missing")),
            qPrintable(Texts(v).join('\n')));

        // Deletes the register and its log files outright.
        for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
            QFile::remove(db + suffix);
        const NoticeRecording::Outcome again = s.save(QStringLiteral("E"));
        QVERIFY(again.recorded);
        QVERIFY2(again.message.contains(QStringLiteral("a new one was started")), qPrintable(again.message));
        // The same NoticeRegister object now lists the new file with its one entry, numbered on
        // from 4.
        QVERIFY(reg.list({}, &all));
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.front().id, 5);
    }

    // One connection recording for long: its log is copied back as it goes.
    void theLogStaysSmall()
    {
        Scratch s;
        TemporaryConfigHome config;
        NoticeRegister reg(s.registerPath());
        // Ten thousand separate adds on one connection.
        for (int i = 0; i < 10000; ++i) {
            RegisterRecord r;
            r.recordedUtc = NoticeRegister::utcStamp(QDateTime::currentDateTime());
            r.values = Values(QStringLiteral("N %1").arg(i), QStringLiteral("%1").arg(i));
            QVERIFY2(reg.add(r), qPrintable(reg.error()));
        }
        const qint64 log = QFileInfo(s.registerPath() + QStringLiteral("-wal")).size();
        // The limit is 4 MiB of log for 10000 records.
        QVERIFY2(log < 4 * 1024 * 1024, qPrintable(QString::number(log)));
    }

    // A register on a read-only disk is read, listed and verified; nothing is written.
    void readOnlyDiskCanBeRead()
    {
        Scratch s;
        TemporaryConfigHome config;
        // unshare gives this process its own mount namespace, and the private remount of / keeps
        // the mounts below from reaching the rest of the system. Without them the test is skipped.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            QSKIP("No mount namespace for this user: a read-only disk needs root");
        const QString folder = QFileInfo(s.registerPath()).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        // A 1 MiB tmpfs over the register's folder, so the folder alone can be made read-only.
        QCOMPARE(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=1m"), 0);
        for (const char* name : { "A", "B" })
            QVERIFY(s.save(QLatin1String(name)).recorded);
        // Closes NoticeRecording's connection before the remount.
        NoticeRecording::reset();
        // Read-only from here on: listing and verifying must work without writing.
        QCOMPARE(
            ::mount("none", QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
            0);
        NoticeRegister reg(s.registerPath());
        QList<RegisterRecord> all;
        QVERIFY2(reg.list({}, &all), qPrintable(reg.error()));
        QCOMPARE(all.size(), 2);
        NoticeRegister::Verification v;
        QVERIFY2(reg.verify(&v), qPrintable(reg.error()));
        QCOMPARE(Texts(v), QStringList());
        QVERIFY(!reg.add(all.front()));
        // The add fails at opening, with the system's message.
        QCOMPARE(reg.error(), QStringLiteral("it cannot be opened: Read-only file system"));
        ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    }

    // Programs killed between placing a notice and recording it: the notice placed is
    // recorded by the next program that sends what waits; the one never placed is not.
    void aNoticeWhoseProgramDiedIsRecordedIfPlaced()
    {
        Scratch s;
        TemporaryConfigHome config;
        QVERIFY(s.save(QStringLiteral("Before")).recorded);
        for (const QString& how : { QStringLiteral("placed"), QStringLiteral("never") }) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // "how|file|how": the child uses how as the employee name, the file as the notice's
            // path, and the last part to decide whether it writes the file.
            env.insert(QStringLiteral("REGISTER_TEST_DYING"),
                QStringLiteral("%1|%2|%1").arg(how, s.dir.filePath(how + QStringLiteral(".doc"))));
            p.setProcessEnvironment(env);
            p.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(p.waitForFinished(30000));
            // The child kills itself with SIGKILL, so QProcess reports a crash.
            QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        }
        // Sends what waits in the outbox. A second run is checked to return 0 as well.
        QCOMPARE(NoticeRecording::flush(NoticeRecording::kPatienceMs), 0);
        QCOMPARE(NoticeRecording::flush(NoticeRecording::kPatienceMs), 0);
        NoticeRegister reg(s.registerPath());
        QList<RegisterRecord> all;
        QVERIFY(reg.list({}, &all));
        QCOMPARE(all.size(), 2);
        // Only the placed notice joined the first one; the one whose file was never written is not
        // recorded.
        QCOMPARE(all.front().employeeName(), QStringLiteral("placed"));
        // The recorded hash is that of the file as placed.
        QCOMPARE(all.front().fileSha256, FileSha256(s.dir.filePath(QStringLiteral("placed.doc"))));
        QCOMPARE(NoticeRecording::waiting(), 0);
        // The outbox file remains, emptied.
        QCOMPARE(QFileInfo(NoticeRecording::outboxPath()).size(), 0); // nothing personal left in it
    }

    void fullDiskLosesNoRecord()
    {
        Scratch s;
        TemporaryConfigHome config;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            QSKIP("No mount namespace for this user: a small disk needs root");
        const QString folder = QFileInfo(s.registerPath()).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        // A 256 KiB tmpfs that the filler below can fill.
        QCOMPARE(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=256k"), 0);
        for (int i = 0; i < 5; ++i)
            QVERIFY(s.save(QStringLiteral("Before%1").arg(i)).recorded);
        // Fill the disk to the last byte.
        {
            QFile filler(folder + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray chunk(512, 'x');
            // Writes 512-byte chunks until a write comes up short or a flush fails.
            while (filler.write(chunk) == chunk.size() && filler.flush()) { }
        }
        // Long values, so that the record does not fit in what the log holds already.
        NoticeRecording::Outcome failed;
        // Up to 40 attempts, stopping at the first one that comes back with a message.
        for (int i = 0; i < 40 && failed.message.isEmpty(); ++i) {
            const QString file = s.dir.filePath(QStringLiteral("big%1.doc").arg(i));
            WriteBytes(file, "big");
            // A 4000-character name makes each record large.
            failed = NoticeRecording::record(
                Values(QString(4000, QLatin1Char('n')), QStringLiteral("B")), file, {});
        }
        QVERIFY2(failed.message.endsWith(QStringLiteral(": the disk is full")), qPrintable(failed.message));
        // Frees the space before checking.
        QVERIFY(QFile::remove(folder + QStringLiteral("/filler")));
        NoticeRegister reg(s.registerPath());
        NoticeRegister::Verification v;
        QVERIFY2(reg.verify(&v), qPrintable(reg.error()));
        QCOMPARE(Texts(v), QStringList());
        QList<RegisterRecord> all;
        QVERIFY(reg.list({}, &all));
        // The five earlier records at least, plus any large ones that fit before the disk filled.
        QVERIFY(all.size() >= 5);
        // The list is newest first, so the oldest record is last.
        QCOMPARE(all.last().employeeName(), QStringLiteral("Before0"));
        ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    }

    // Programs and threads appending at once lose nothing and break no link; a program
    // killed while it appends leaves whole entries only.
    void writersAtOnceLoseNothing()
    {
        Scratch s;
        // A connection opened here and held open for the whole run.
        NoticeRegister first(s.registerPath());
        QVERIFY(first.open());
        std::vector<std::unique_ptr<QProcess>> recorders;
        for (int i = 0; i < 3; ++i)
            recorders.emplace_back(StartRecorder(s.registerPath(), 150, QStringLiteral("P%1").arg(i)));
        // This recorder aims at 100000 records and is killed while it is still writing.
        std::unique_ptr<QProcess> killed(StartRecorder(s.registerPath(), 100000, QStringLiteral("K")));
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back(QThread::create(
                [&s, t] { RecorderMain(s.registerPath(), 150, QStringLiteral("T%1").arg(t)); }));
            threads.back()->start();
        }
        // Polls through s.entries for up to 60 s until more than 300 entries exist.
        QTRY_VERIFY_WITH_TIMEOUT(s.entries() > 300, 60000);
        ::kill(pid_t(killed->processId()), SIGKILL);
        QVERIFY(killed->state() == QProcess::NotRunning || killed->waitForFinished(10000));
        for (auto& p : recorders) {
            QVERIFY(p->state() == QProcess::NotRunning || p->waitForFinished(120000));
            // Each finished recorder must have ended with 0, having written all 150 records.
            QCOMPARE(p->exitCode(), 0);
        }
        for (auto& t : threads)
            QVERIFY(t->wait(120000));

        NoticeRegister reg(s.registerPath());
        NoticeRegister::Verification v;
        QVERIFY(reg.verify(&v));
        // Each finding mentions a record and a file, one per file counted.
        QCOMPARE(
            Texts(v).filter(QStringLiteral("record")).filter(QStringLiteral("file")).size(), int(v.files));
        QCOMPARE(Texts(v).size(), int(v.files)); // only the files, which do not exist
        QList<RegisterRecord> all;
        QVERIFY(reg.list({}, &all));
        QSet<QString> names;
        for (const RegisterRecord& r : all)
            names.insert(r.employeeName());
        // No name appears twice, so no record was written twice.
        QCOMPARE(names.size(), all.size());
        for (const char* tag : { "P0", "P1", "P2", "T0", "T1" }) {
            NoticeRegister::Filter f;
            // The tag and the space RecorderMain puts after it. Each writer that finished has
            // exactly its 150 records.
            f.employee = QLatin1String(tag) + QLatin1Char(' ');
            QList<RegisterRecord> some;
            QVERIFY(reg.list(f, &some));
            QCOMPARE(some.size(), 150);
        }
    }

    // Programs that find no register and create it at the same moment: each one's first
    // notice is recorded (one took the other's fresh tables for someone else's database).
    // --progress's line on an employee's earlier notices: the count, and the latest three dates.
    void earlierLineShowsTheLatestThree_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("line");
        // Up to three dates are listed in the order given.
        QTest::addRow("one") << 1 << "Jane Doe (ID 17): 1 earlier notice in the last 12 months: 2026-01-01";
        QTest::addRow("three") << 3
                               << "Jane Doe (ID 17): 3 earlier notices in the last 12 months: 2026-01-01, "
                                  "2026-02-01, 2026-03-01";
        // With seven, the line says "the latest" and keeps only the last three.
        QTest::addRow("seven") << 7
                               << "Jane Doe (ID 17): 7 earlier notices in the last 12 months, the latest: "
                                  "2026-05-01, 2026-06-01, 2026-07-01";
    }
    void earlierLineShowsTheLatestThree()
    {
        QFETCH(int, count);
        QFETCH(QString, line);
        NoticeRecording::Outcome outcome;
        // The earlier list is filled oldest first, one month apart.
        outcome.earlierKnown = true;
        for (int i = 1; i <= count; ++i) {
            RegisterRecord r;
            // Months padded to two digits.
            r.localDate = QStringLiteral("2026-%1-01").arg(i, 2, 10, QLatin1Char('0'));
            outcome.earlier << r;
        }
        QCOMPARE(
            NoticeRecording::earlierLine(Values(QStringLiteral("Jane Doe"), QStringLiteral("17")), outcome),
            line);
    }

    void writersCreatingItAtOnce()
    {
        // Forty rounds give the creation race many chances to happen.
        for (int round = 0; round < 40; ++round) {
            QTemporaryDir dir;
            // The folder does not exist yet; one of the eight recorders creates it and the
            // register.
            const QString path = dir.filePath(QStringLiteral("brindlemark/register.sqlite"));
            std::vector<std::unique_ptr<QProcess>> recorders;
            // Eight processes with one record each, started together.
            for (int i = 0; i < 8; ++i)
                recorders.emplace_back(StartRecorder(path, 1, QStringLiteral("W%1").arg(i)));
            for (auto& p : recorders) {
                QVERIFY(p->state() == QProcess::NotRunning || p->waitForFinished(60000));
                QCOMPARE(p->exitCode(), 0);
            }
            // All eight recorded.
            QCOMPARE(
                Sqlite(path, QStringLiteral("SELECT COUNT(*) FROM register_entry")), QStringLiteral("8"));
        }
    }
};

int main(int argc, char* argv[])
{
    // A program that enters a notice in the outbox, places it (or not) and is killed before
    // it records it.
    const QString dying = qEnvironmentVariable("REGISTER_TEST_DYING");
    // A child started with REGISTER_TEST_DYING enters the notice in the outbox, writes the notice
    // file only when asked, then kills itself before recording.
    if (!dying.isEmpty()) {
        QCoreApplication app(argc, argv);
        const QStringList parts = dying.split(QLatin1Char('|'));
        // The employee is named after the first part, with the ID "D".
        NoticeRecording::announce(Values(parts.value(0), QStringLiteral("D")), parts.value(1), QString());
        if (parts.value(2) == QLatin1String("placed")) {
            QFile f(parts.value(1));
            if (f.open(QIODevice::WriteOnly))
                f.write("placed");
        }
        ::raise(SIGKILL);
    }
    const QString recorder = qEnvironmentVariable("REGISTER_TEST_RECORDER");
    if (!recorder.isEmpty()) {
        QCoreApplication app(argc, argv);
        const QStringList parts = recorder.split(QLatin1Char('|'));
        // A recorder child's exit code is RecorderMain's result, 0 or 1.
        return RecorderMain(parts.value(0), parts.value(1).toInt(), parts.value(2));
    }
    // Otherwise this process runs the tests themselves.
    QCoreApplication app(argc, argv);
    TestNoticeRegister test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestNoticeRegister.moc"
