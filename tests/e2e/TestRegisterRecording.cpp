/*
 * Checks that notices are recorded in the notice register as they leave the program, against a
 * real office. Window saves go through NoticeSession with RegisterWiring, and batches through
 * CliRunner running the command line. initTestCase sets XDG_DATA_HOME to m_data, so window tests
 * share one register file. init resets NoticeRecording and deletes the SQLite file with its -wal
 * and -shm files, so each slot starts without a register. A held register is made by a separate
 * sqlite3 process inside BEGIN EXCLUSIVE, and an unusable one by a file of kNotADatabase bytes.
 * Results are read back through Everything, Findings, the messages shown and the output folders.
 */
#include "CliRun.h"
#include "NoticeSession.h"
#include "OfficeTest.h"
#include "app/MainWindow.h"
#include "app/RegisterWiring.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "office/OfficeBackend.h"
#include "preview/PreviewWindow.h"
#include "register/NoticeRecording.h"
#include "register/NoticeRegister.h"
#include "registerwindow/RegisterModel.h"
#include "registerwindow/RegisterWindow.h"
#include "widgets/PushButton.h"
#include "widgets/TextBox.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTableView>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

// Written in place of the register where a file that is not a register is needed; the tests check
// that it stays byte-for-byte unchanged.
const QByteArray kNotADatabase(6000, 'z');

void WriteFile(const QString& path, const QByteArray& bytes)
{
    // Creates missing parent folders first, since the register's folder may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file reads as an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rows of a batch: `count` employees, the first two the same person.
QByteArray Csv(const QString& tag, int count)
{
    QByteArray csv = "EmployeeName,EmployeeID,Infraction\n";
    // Csv("B", 3) gives "B Person0,B-1,Late 0", "B Person1,B-1,Late 1" and "B Person2,B-2,Late 2".
    // std::max(i, 1) gives rows 0 and 1 the same ID.
    for (int i = 0; i < count; ++i)
        csv += QStringLiteral("%1 Person%2,%1-%3,Late %4\n")
                   .arg(tag)
                   .arg(i)
                   .arg(std::max(i, 1))
                   .arg(i)
                   .toUtf8();
    return csv;
}

QList<RegisterRecord> Everything(const QString& path)
{
    NoticeRegister reg(path);
    QList<RegisterRecord> all;
    // On failure the error is only logged, and whatever was listed is returned, possibly empty,
    // for the caller's counts to catch.
    if (!reg.list({}, &all))
        qWarning("%s", qPrintable(reg.error()));
    return all;
}

QStringList Findings(const QString& path)
{
    NoticeRegister reg(path);
    NoticeRegister::Verification v;
    // A failed verification becomes a single finding holding the error, so a comparison with an
    // empty list fails visibly.
    if (!reg.verify(&v))
        return { reg.error() };
    QStringList texts;
    for (const auto& f : v.findings)
        texts << f.text;
    return texts;
}

// What "register verify" finds, its summary aside: the register's key is in the program's
// own configuration folder.
QStringList Findings(const CliRunner& cli)
{
    QStringList lines = cli.run({ "register", "verify" }).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The last line is the summary, which is dropped so only findings remain.
    if (!lines.isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Notices recorded as they leave the program, against a real office: the window's save,
// batches, both at once, and registers that cannot take them.
class TestRegisterRecording : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    QTemporaryDir m_out;
    // The register lives under XDG_DATA_HOME, which initTestCase points at m_data.
    QString registerFile() const { return m_data.filePath(QStringLiteral("brindlemark/register.sqlite")); }

    // The window's "Save Results To Word File" of the sample notice, as the program wires it.
    QString saveInWindow(NoticeSession& s, const QString& name)
    {
        s.start();
        // Wiring is connected after the form is started and before the save, so this session's
        // saves are recorded.
        RegisterWiring::connect(s.form);
        s.fillSample();
        // Returns an empty path if generation fails; the callers' existence and size checks then
        // fail.
        if (!s.click())
            return {};
        return s.save(m_out.filePath(name));
    }

private slots:
    void initTestCase()
    {
        // Set before registering the backend and before any recording, so every slot's register
        // path is under m_data.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        OfficeBackend::RegisterOfficeBackend();
    }
    void init()
    {
        NoticeRecording::reset();
        // Removes the database and its WAL and shared-memory files so no earlier slot's records
        // remain.
        for (const char* suffix : { "", "-wal", "-shm" })
            QFile::remove(registerFile() + QLatin1String(suffix));
    }
    void cleanupTestCase()
    {
        // Clears the static listener the wiring installed on PreviewWindow.
        PreviewWindow::setSavedListener(nullptr);
        OfficeBackend::ShutdownOfficeBackend();
    }

    void windowSaveIsRecorded()
    {
        NoticeSession s;
        const QString saved = saveInWindow(s, QStringLiteral("window.docx"));
        QVERIFY(QFileInfo(saved).size() > 0);
        // A recorded save shows only the usual "Done.".
        QCOMPARE(s.boxes.prompts(), QStringList { "Done." });
        const QList<RegisterRecord> all = Everything(registerFile());
        QCOMPARE(all.size(), 1);
        const RegisterRecord& r = all[0];
        QCOMPARE(r.filePath, saved);
        QCOMPARE(r.fileFormat, QStringLiteral("docx"));
        // The stored hash matches the file now on disk, so the record describes the final file.
        QCOMPARE(r.fileSha256, FileSha256(saved));
        for (int i = 0; i < MainWindow::FieldCount; ++i)
            QCOMPARE(r.values[i], s.form.field(i).Text());
        QCOMPARE(Findings(registerFile()), QStringList());
    }

    // Ctrl+R in the main window opens the register's window on what was recorded; the
    // main window gains no control.
    void ctrlROpensTheRegister()
    {
        NoticeSession s;
        const QString saved = saveInWindow(s, QStringLiteral("shortcut.odt"));
        s.back();
        // Counted before the shortcut, to show afterwards that the main window gained no widget.
        const int controls = s.form.findChildren<QWidget*>().size();
        QVERIFY(QTest::qWaitForWindowActive(&s.form));
        QTest::keyClick(&s.form, Qt::Key_R, Qt::ControlModifier);
        RegisterWindow* w = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* r = qobject_cast<RegisterWindow*>(top); r && r->isVisible())
                w = r;
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Notice Register – ") + NoticeRecording::registerPath());
        QCOMPARE(w->table()->model()->rowCount(), 1);
        QCOMPARE(w->table()->model()->index(0, RegisterModel::File).data().toString(), saved);
        QCOMPARE(s.form.findChildren<QWidget*>().size(), controls);
        // A notice saved while it is open appears in it.
        QVERIFY(s.click());
        s.save(m_out.filePath(QStringLiteral("shortcut2.odt")));
        QCOMPARE(w->table()->model()->rowCount(), 2);
        w->close();
    }

    // The register's window marks the chosen notice and prepares the employee's next one:
    // the main window takes the employee and the level, says it in its title, and the
    // notice made there has that box ticked and is recorded with it; Clear/Reset drops it.
    void prepareNextNotice()
    {
        NoticeSession s;
        saveInWindow(s, QStringLiteral("earlier.docx"));
        s.back();
        RegisterWindow* w = RegisterWiring::showWindow();
        // Closes the window on every exit from the slot.
        const auto closeWindow = qScopeGuard([w] { w->close(); });
        QVERIFY(w->prepareButton()->isVisible());
        for (QWidget* c : { (QWidget*)w->markBox(), (QWidget*)w->witnessBox(), (QWidget*)w->markButton(),
                 (QWidget*)w->prepareButton() })
            QVERIFY(!c->accessibleName().isEmpty() && c->focusPolicy() & Qt::TabFocus);

        w->markBox()->setCurrentIndex(w->markBox()->findData(QStringLiteral("refused")));
        // The save's "Done." is the first prompt, so a second prompt here is the refusal.
        w->markButton()->click(); // no witness
        QCOMPARE(s.boxes.prompts().size(), 2);
        QVERIFY2(s.boxes.prompts().last().contains(QLatin1String("needs --witness")),
            qPrintable(s.boxes.prompts().last()));
        w->witnessBox()->setText(QStringLiteral("Cara Diaz"));
        w->markButton()->click();
        // Still two prompts: with a witness, the mark goes through silently.
        QCOMPARE(s.boxes.prompts().size(), 2);
        QCOMPARE(w->table()->model()->index(0, RegisterModel::Status).data().toString(),
            QStringLiteral("refused"));
        QVERIFY(w->detail()->toPlainText().contains(QLatin1String("marked: refused on")));
        QCOMPARE(Findings(registerFile()), QStringList());

        w->prepareButton()->setFocus();
        // Space on the focused button exercises keyboard use, not just click().
        QTest::keyClick(w->prepareButton(), Qt::Key_Space);
        QCOMPARE(s.form.windowTitle(), QStringLiteral("Brindlemark – next: Second Warning"));
        QCOMPARE(
            s.form.field(NoticeFields::EmployeeID).Text(), NoticeFields::sample(NoticeFields::EmployeeID));
        QCOMPARE(s.form.field(NoticeFields::JobTitle).Text(), NoticeFields::sample(NoticeFields::JobTitle));
        QVERIFY(s.click());
        const QString next = s.save(m_out.filePath(QStringLiteral("next.docx")));
        const QString xml = OfficeTest::unzipped(next, QStringLiteral("word/document.xml"));
        QList<bool> boxes;
        const QRegularExpression box(QStringLiteral("<w:checkBox>(.*?)</w:checkBox>"));
        for (auto m = box.globalMatch(xml); m.hasNext();)
            boxes << m.next().captured(1).contains(QLatin1String("<w:checked/>"));
        QCOMPARE(
            boxes, (QList<bool> { false, true, false, false, false, false, false, false, false, false }));
        const QList<RegisterRecord> all = Everything(registerFile());
        QCOMPARE(all.front().level, QStringLiteral("second"));
        // The title loses the next-level note once that notice has been made.
        QCOMPARE(s.form.windowTitle(), QStringLiteral("Brindlemark"));

        s.back();
        QTest::keyClick(w->prepareButton(), Qt::Key_Space);
        // Preparing again after the second warning was recorded moves to the final level.
        QCOMPARE(s.form.windowTitle(), QStringLiteral("Brindlemark – next: Final Warning"));
        // Clear/Reset drops both the title note and the prepared level.
        s.form.clearButton()->click();
        QCOMPARE(s.form.windowTitle(), QStringLiteral("Brindlemark"));
        QCOMPARE(s.form.nextLevel(), QString());
    }

    // Settings Register=0: the notice is saved and nothing is recorded.
    void windowWithRegisterOff()
    {
        NoticeSession s;
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Register"), QStringLiteral("0"));
        QVERIFY(QFileInfo::exists(saveInWindow(s, QStringLiteral("off.doc"))));
        QVERIFY(!QFileInfo::exists(registerFile()));
        // An empty value afterwards, so later slots record again.
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("Register"), QString());
    }

    // Another program holds the register while the window saves: "Done.", one message that
    // the record waits, and the record goes in with the next save once the register is free.
    void windowWhileTheRegisterIsHeld()
    {
        NoticeSession s; // one session: its settings folder holds the register's key
        QVERIFY(QFileInfo::exists(saveInWindow(s, QStringLiteral("held0.doc"))));
        s.boxes.clear();
        double now = 0;
        // Monotonic time moves only when the test changes now, so waiting records are retried only
        // after the test advances it.
        Clock::setMonotonic([&now] { return now; });
        const auto restore = qScopeGuard([] { Clock::setMonotonic(nullptr); });
        QProcess holder;
        holder.start(QStringLiteral("sqlite3"), { registerFile() });
        // The shell keeps the transaction, and so the lock, open until ROLLBACK is written.
        holder.write("BEGIN EXCLUSIVE;\n");
        // The write above is asynchronous, so the test polls until a second sqlite3 cannot begin a
        // write and reports "locked".
        QTRY_VERIFY([&] {
            QProcess probe;
            probe.start(
                QStringLiteral("sqlite3"), { registerFile(), QStringLiteral("BEGIN IMMEDIATE; ROLLBACK;") });
            probe.waitForFinished();
            return probe.readAllStandardError().contains("locked");
        }());
        QVERIFY(QFileInfo::exists(s.save(m_out.filePath(QStringLiteral("held1.doc")))));
        const QStringList prompts = s.boxes.prompts();
        // Exactly two prompts: the save's "Done." and one message that the record waits.
        QCOMPARE(prompts.size(), 2);
        QCOMPARE(prompts[0], QStringLiteral("Done."));
        QVERIFY2(
            prompts[1].contains(QStringLiteral("(it is locked by another program). The record waits in ")),
            qPrintable(prompts[1]));
        holder.write("ROLLBACK;\n.quit\n");
        QVERIFY(holder.waitForFinished(10000));
        // Advances the fake clock by 10 s after the lock is released, before the next save.
        now += 10;
        QVERIFY(QFileInfo::exists(s.save(m_out.filePath(QStringLiteral("held2.doc")))));
        // Three saves give three records, so the one that waited was written along with held2.
        QCOMPARE(Everything(registerFile()).size(), 3);
        QCOMPARE(NoticeRecording::waiting(), 0);
        QCOMPARE(Findings(registerFile()), QStringList());
    }

    // A file that is not a register: both notices saved, one message, the file as it was.
    void windowToldOnce()
    {
        WriteFile(registerFile(), kNotADatabase);
        NoticeSession s;
        const QString first = saveInWindow(s, QStringLiteral("told1.doc"));
        const QString second = s.save(m_out.filePath(QStringLiteral("told2.doc")));
        QVERIFY(QFileInfo(first).size() > 0);
        QVERIFY(QFileInfo(second).size() > 0);
        const QStringList prompts = s.boxes.prompts();
        // Three prompts: "Done.", the one register message, and the second save's "Done." with no
        // repeated message.
        QCOMPARE(prompts.size(), 3);
        QCOMPARE(prompts[0], QStringLiteral("Done."));
        QVERIFY2(
            prompts[1].startsWith("The notice was saved; the register " + registerFile()
                + " cannot take its record now (the file is not a register database). The record waits in "),
            qPrintable(prompts[1]));
        QCOMPARE(prompts[2], QStringLiteral("Done."));
        // The program leaves the non-register file untouched.
        QCOMPARE(ReadFile(registerFile()), kNotADatabase);
    }

    void batchIsRecordedAndTellsEarlierNotices()
    {
        CliRunner cli;
        const QString data = m_out.filePath(QStringLiteral("b.csv"));
        WriteFile(data, Csv(QStringLiteral("B"), 3));
        // --jobs 2 makes rows run in parallel, so the shared-employee check meets concurrent
        // writers.
        const QStringList args { "fill", "--data", data, "--output", m_out.filePath("b"), "--jobs", "2",
            "--progress" };
        CliResult r = cli.run(args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Rows 1 and 2 are the same employee: one of them learns of the other.
        QVERIFY2(
            r.err.contains(QStringLiteral(": no earlier notice in the last 12 months\n")), qPrintable(r.err));
        const QList<RegisterRecord> all = Everything(cli.registerFile());
        QVERIFY2(all.size() == 3, qPrintable(r.err));
        QSet<QString> files;
        for (const RegisterRecord& rec : all) {
            files.insert(rec.filePath);
            QCOMPARE(rec.fileSha256, FileSha256(rec.filePath));
        }
        // Three distinct files, each recorded once, with matching hashes.
        QCOMPARE(files.size(), 3);
        QCOMPARE(Findings(cli), QStringList());

        // Again with --force: every employee has notices now.
        r = cli.run(args + QStringList { "--force" });
        QCOMPARE(r.code, 0);
        // On the forced rerun, B Person2 (ID B-2) has exactly one earlier notice, from the first
        // run.
        QVERIFY2(
            QRegularExpression(QStringLiteral("\nB Person2 \\(ID B-2\\): 1 earlier notice in the last 12 "
                                              "months: \\d{4}-\\d\\d-\\d\\d\n"))
                .match(r.err)
                .hasMatch(),
            qPrintable(r.err));
        // Six records: three per run.
        QCOMPARE(Everything(cli.registerFile()).size(), 6);

        // Turned off on the command line and in the settings store.
        r = cli.run(args + QStringList { "--force", "--no-register" });
        QCOMPARE(r.code, 0);
        // With --no-register, no earlier-notice lines are printed.
        QVERIFY(!r.err.contains(QStringLiteral("earlier")));
        QDir().mkpath(cli.config() + QStringLiteral("/Quenbry"));
        WriteFile(cli.config() + QStringLiteral("/Quenbry/Quenbry.ini"), "[Brindlemark]\nRegister=0\n");
        QCOMPARE(cli.run(args + QStringList { "--force" }).code, 0);
        // The settings store's Register=0 also keeps the count at six.
        QCOMPARE(Everything(cli.registerFile()).size(), 6);
    }

    void batchToldOnce()
    {
        CliRunner cli;
        WriteFile(cli.registerFile(), kNotADatabase);
        const QString data = m_out.filePath(QStringLiteral("t.csv"));
        WriteFile(data, Csv(QStringLiteral("T"), 4));
        const CliResult r
            = cli.run({ "fill", "--data", data, "--output", m_out.filePath("t"), "--jobs", "2" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(QDir(m_out.filePath("t")).entryList(QDir::Files).size(), 4);
        // Once, in the command line's words, and how many wait at the end.
        const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Two lines: one message for the first notice and one summary, "4 of 4", at the end.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("brindlemark: The notice was saved; the register " + cli.registerFile()
                     + " cannot take its record now (the file is not a register database)"),
            qPrintable(r.err));
        QVERIFY2(
            lines[1].startsWith("brindlemark: 4 of 4 notices written are not in the register "
                + cli.registerFile() + " yet (the file is not a register database): their records wait in "),
            qPrintable(r.err));
        QCOMPARE(ReadFile(cli.registerFile()), kNotADatabase);
    }

    // Another program holds the register for the whole of a 20-row batch: every notice is
    // written without waiting on it, the run says once that the records wait and how many,
    // and "register sync" records them afterwards, each once.
    void batchWhileTheRegisterIsHeld()
    {
        CliRunner cli;
        const QString data = m_out.filePath(QStringLiteral("h.csv"));
        WriteFile(data, Csv(QStringLiteral("H"), 20));
        // A first run creates the register, so the holder below locks an existing database.
        QVERIFY2(
            cli.run({ "fill", "--data", data, "--output", m_out.filePath("h0"), "--jobs", "1" }).code == 0,
            "");
        QProcess holder;
        holder.start(QStringLiteral("sqlite3"), { cli.registerFile() });
        holder.write("BEGIN EXCLUSIVE;\n");
        // Waits until the register has records and the lock is in place, because the holder's
        // write is asynchronous.
        QTRY_VERIFY(!Everything(cli.registerFile()).isEmpty() && [&] {
            QProcess probe;
            probe.start(QStringLiteral("sqlite3"),
                { cli.registerFile(), QStringLiteral("BEGIN IMMEDIATE; ROLLBACK;") });
            probe.waitForFinished();
            return probe.readAllStandardError().contains("locked");
        }());
        const CliResult r
            = cli.run({ "fill", "--data", data, "--output", m_out.filePath("h"), "--jobs", "2" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(QDir(m_out.filePath("h")).entryList(QDir::Files).size(), 20);
        const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Again one per-notice message plus the summary, despite twenty notices.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[1].startsWith(
                     QStringLiteral("brindlemark: 20 of 20 notices written are not in the register ")),
            qPrintable(r.err));
        holder.write("ROLLBACK;\n.quit\n");
        QVERIFY(holder.waitForFinished(10000));

        // Sync records the twenty waiting records; a second sync finds none.
        const CliResult sync = cli.run({ "register", "sync" });
        QCOMPARE(sync.out, QStringLiteral("20 records recorded from the outbox.\n"));
        QCOMPARE(
            cli.run({ "register", "sync" }).out, QStringLiteral("0 records recorded from the outbox.\n"));
        // Forty records: twenty from the first run and twenty synced.
        QCOMPARE(Everything(cli.registerFile()).size(), 40);
        QCOMPARE(cli.run({ "register", "verify" }).code, 0);
    }

    // A batch hung up in the middle: every notice placed has its record, none has two.
    void interruptedBatchLeavesNoNoticeUnrecorded()
    {
        CliRunner cli;
        const QString data = m_out.filePath(QStringLiteral("i.csv"));
        WriteFile(data, Csv(QStringLiteral("I"), 60));
        const QString folder = m_out.filePath(QStringLiteral("i"));
        QProcess batch;
        // setsid gives the batch a session and process group of its own. The negative pid below
        // sends SIGHUP to the whole group, as a closing terminal would.
        batch.setChildProcessModifier([] { ::setsid(); }); // a group of its own, as a terminal's
        cli.start(batch, { "fill", "--data", data, "--output", folder, "--jobs", "2" });
        // At least six output files means the batch is in the middle of its 60 rows.
        QTRY_VERIFY_WITH_TIMEOUT(
            QDir(folder).entryList({ "*.pdf", "*.doc" }, QDir::Files).size() >= 6, 120000);
        ::kill(-pid_t(batch.processId()), SIGHUP);
        QVERIFY(batch.waitForFinished(60000));
        // Only .doc names are compared with what the register holds.
        const QStringList placed = QDir(folder).entryList({ "*.doc" }, QDir::Files);
        QSet<QString> recorded;
        for (const RegisterRecord& r : Everything(cli.registerFile()))
            recorded.insert(QFileInfo(r.filePath).fileName());
        // As many distinct file names as records, so no notice was recorded twice.
        QCOMPARE(recorded.size(), Everything(cli.registerFile()).size());
        // Every placed notice has a record, and every record names a placed notice.
        QCOMPARE(QSet<QString>(placed.begin(), placed.end()), recorded);
        QCOMPARE(cli.run({ "register", "verify" }).code, 0);
    }

    // Two batches and the window write into one register at the same time.
    void twoBatchesAndTheWindowAtOnce()
    {
        CliRunner cli;
        QProcess batches[2];
        // Two batches of four rows each start at once and keep running while the window saves.
        for (int b = 0; b < 2; ++b) {
            const QString tag = QStringLiteral("P%1").arg(b);
            const QString data = m_out.filePath(tag + QStringLiteral(".csv"));
            WriteFile(data, Csv(tag, 4));
            cli.start(batches[b], { "fill", "--data", data, "--output", m_out.filePath(tag), "--jobs", "2" });
        }
        // This process's register is the batches' one, its key too.
        qputenv("XDG_DATA_HOME", QFile::encodeName(cli.data()));
        NoticeRecording::reset();
        {
            NoticeSession s; // its own settings, but the register's key where the batches keep it
            const QByteArray config = qgetenv("XDG_CONFIG_HOME");
            // Changed after the session was created, so it keeps its own settings; the guard
            // restores the variable when the block ends.
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(cli.config()));
            const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", config); });
            QVERIFY(QFileInfo::exists(saveInWindow(s, QStringLiteral("atonce.pdf"))));
        }
        for (QProcess& p : batches) {
            QVERIFY(p.waitForFinished(240000));
            const QByteArray err = p.readAllStandardError();
            // Exit code 0 and an empty stderr: neither batch printed any message about the
            // register.
            QVERIFY2(p.exitCode() == 0 && err.isEmpty(), err.constData());
        }
        // Restores the data folder for any later slot.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));

        const QList<RegisterRecord> all = Everything(cli.registerFile());
        QSet<QString> files;
        for (const RegisterRecord& r : all)
            files.insert(r.filePath);
        // Nine records: four from each batch and one from the window, each for a different file.
        QCOMPARE(all.size(), 9);
        QCOMPARE(files.size(), 9);
        QVERIFY(files.contains(m_out.filePath(QStringLiteral("atonce.pdf"))));
        QCOMPARE(Findings(cli), QStringList());
    }
};

QTEST_MAIN(TestRegisterRecording)
#include "TestRegisterRecording.moc"
