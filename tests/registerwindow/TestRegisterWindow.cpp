/*
 * Drives a RegisterWindow over a real SQLite register that init rebuilds for each test with four
 * notices, each backed by a small file whose size and SHA-256 are recorded. It checks filtering,
 * sorting, the detail pane, CSV export, background verification with cancel, opening files,
 * keyboard use and accessible names. MessageRecorder captures the message boxes and queues
 * answers. CommonDialog's queued file names answer the save dialog. The static hooks setOpener and
 * setVerifyStep catch file opening and pause verification. cleanup clears the queued names and the
 * opener hook so no test leaks them into the next.
 */
#include "TestSupport.h"
#include "register/NoticeRegister.h"
#include "registerwindow/RegisterModel.h"
#include "registerwindow/RegisterWindow.h"
#include "widgets/CommonDialog.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTableView>
#include <QTest>
#include <QUrl>

namespace {

struct Notice
{
    const char* name;
    const char* id;
    const char* department;
};
// "=Sales" checks that export escapes formulas. The lowercase "jane Smith" checks that filtering
// ignores case. In init, notice i gets the local date 2026-0i-01 and record id i.
const Notice kNotices[] = { { "Jane Doe", "E-17", "=Sales" }, { "John Roe", "E-18", "Audit" },
    { "jane Smith", "E-20", "Billing" }, { "Ann Lee", "E-21", "Zoning" } };

// Reads a column through the view's model, so it returns the cells in the order the table shows
// them after filtering and sorting.
QStringList Column(const RegisterWindow& w, int column)
{
    QStringList cells;
    const QAbstractItemModel* m = w.table()->model();
    for (int row = 0; row < m->rowCount(); ++row)
        cells << m->index(row, column).data().toString();
    return cells;
}

} // namespace

// The register's window on a real register: filter, sorting, the detail pane, export,
// verify, open, and the keyboard alone.
class TestRegisterWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_register;
    MessageRecorder* m_boxes = nullptr;
    // Each test's register is made anew at the same place: its anchor too.
    std::unique_ptr<TemporaryConfigHome> m_config;

    QString file(int i) const { return m_dir.filePath(QStringLiteral("notice%1.doc").arg(i)); }

private slots:
    void init()
    {
        m_register = m_dir.filePath(QStringLiteral("register.sqlite"));
        // Removing the file first means each test starts from exactly these four records, with ids
        // 1 to 4.
        QFile::remove(m_register);
        m_config.reset(); // before the next one, which restores what was there before it
        m_config = std::make_unique<TemporaryConfigHome>();
        NoticeRegister reg(m_register);
        int i = 0;
        for (const Notice& n : kNotices) {
            QFile f(file(++i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("notice ") + n.name);
            f.close();
            RegisterRecord r;
            r.recordedUtc = NoticeRegister::utcStamp(QDateTime::currentDateTime());
            r.localDate = QStringLiteral("2026-0%1-01").arg(i);
            r.values = QStringList { QLatin1String(n.name), "Boss", QLatin1String(n.department), "Late", "",
                "", "", "", QLatin1String(n.id) };
            r.filePath = file(i);
            // The recorded size and hash are what verify later compares the file against.
            r.fileSize = f.size();
            r.fileSha256 = FileSha256(file(i));
            QVERIFY(reg.add(r));
        }
        // A new recorder for each test, deleted in cleanup, so prompts never carry over from one
        // test to the next.
        m_boxes = new MessageRecorder;
    }
    void cleanup()
    {
        delete m_boxes;
        CommonDialog::clearNextFileNames();
        RegisterWindow::setOpener(nullptr);
    }

    void filterSortAndDetail()
    {
        RegisterWindow w(m_register);
        w.show();
        // The default order runs from the newest date to the oldest, the reverse of recording
        // order, and the detail pane shows the first row.
        QCOMPARE(Column(w, RegisterModel::Employee),
            QStringList({ "Ann Lee", "jane Smith", "John Roe", "Jane Doe" }));
        QCOMPARE(w.status()->text(), QStringLiteral("4 notices"));
        QVERIFY(w.detail()->toPlainText().contains(QStringLiteral("Employee name: Ann Lee\n")));

        // "JANE" matches "Jane Doe" and "jane Smith" regardless of case. QTRY_ waits because the
        // filter can apply after the key clicks return.
        QTest::keyClicks(w.filterBox(), QStringLiteral("JANE"));
        QTRY_COMPARE(w.table()->model()->rowCount(), 2);
        w.table()->horizontalHeader()->setSortIndicator(RegisterModel::Department, Qt::AscendingOrder);
        // '=' sorts before letters, so "=Sales" comes ahead of "Billing".
        QCOMPARE(Column(w, RegisterModel::Department), QStringList({ "=Sales", "Billing" }));
        QCOMPARE(Column(w, RegisterModel::FileStatus), QStringList({ "present", "present" }));
        w.table()->selectRow(0);
        QVERIFY(w.detail()->toPlainText().contains(QStringLiteral("Employee ID: E-17\n")));
        QVERIFY(w.detail()->toPlainText().contains(QStringLiteral("File: ") + file(1) + QLatin1Char('\n')));

        w.filterBox()->setText(QStringLiteral("e-18"));
        QTRY_COMPARE(Column(w, RegisterModel::Id), QStringList { "E-18" });
        w.filterBox()->setText(QStringLiteral("nobody"));
        QTRY_COMPARE(w.table()->model()->rowCount(), 0);
        QVERIFY(w.detail()->toPlainText().isEmpty());
        // With no rows left, the detail pane is empty and Open is disabled.
        QVERIFY(!w.openButton()->isEnabled());
    }

    void exportWritesTheRowsShown()
    {
        // The window opens already filtered to "jane", so export may write only records 1 and 3.
        RegisterWindow w(m_register, QStringLiteral("jane"));
        w.table()->horizontalHeader()->setSortIndicator(RegisterModel::Date, Qt::AscendingOrder);
        const QString target = m_dir.filePath(QStringLiteral("export"));
        CommonDialog::setNextFileName(target);
        // The target name has no extension, and the exported file appears with ".csv" appended.
        w.exportButton()->click();
        QFile csv(target + QStringLiteral(".csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF")); // so that a spreadsheet reads it as UTF-8
        const QStringList lines
            = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // Three lines: the header, then records 1 and 3 in ascending date order.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith(QStringLiteral("Record,Kind,Recorded (UTC),Date,Employee name,")),
            qPrintable(lines[0]));
        QVERIFY(lines[1].startsWith(QStringLiteral("1,notice,")));
        // A value a spreadsheet would run as a formula is text.
        QVERIFY2(lines[1].contains(QStringLiteral(",Jane Doe,Boss,\"'=Sales\",")), qPrintable(lines[1]));
        QVERIFY(lines[2].startsWith(QStringLiteral("3,notice,")));
        QCOMPARE(m_boxes->shown.size(), size_t(0));
        // As with the kept copy, no group or other permission bits may be set on the export.
        QCOMPARE(QFile::permissions(target + QStringLiteral(".csv")) & 0x0077, QFileDevice::Permissions());
        // An existing file is replaced only after a "Yes".
        const QByteArray exported = [&] {
            QFile again(target + QStringLiteral(".csv"));
            return again.open(QIODevice::ReadOnly) ? again.readAll() : QByteArray();
        }();
        w.filterBox()->setText(QString());
        w.reload();
        m_boxes->queueAnswer(MessageBox::No);
        CommonDialog::setNextFileName(target + QStringLiteral(".csv"));
        w.exportButton()->click();
        // Exporting over the existing file asks first, and the queued "No" must leave its bytes
        // unchanged.
        QCOMPARE(m_boxes->prompts(), QStringList { "Replace " + target + ".csv?" });
        QFile kept(target + QStringLiteral(".csv"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), exported);
        // Cancelled: nothing written.
        CommonDialog::setNextFileName(QString());
        w.exportButton()->click();
        QCOMPARE(QDir(m_dir.path()).entryList({ QStringLiteral("*.csv") }).size(), 1);
    }

    void verifyShowsFindingsAndFileStatus()
    {
        RegisterWindow w(m_register);
        w.verifyButton()->click();
        QTRY_VERIFY(!w.verifying());
        // A clean verify shows a single box covering all four records and their files.
        QCOMPARE(m_boxes->prompts(), QStringList { "All 4 records and 4 files are intact." });
        QCOMPARE(Column(w, RegisterModel::FileStatus),
            QStringList({ "unchanged", "unchanged", "unchanged", "unchanged" }));

        // Appending one byte changes record 2's hash, and removing record 3's file makes it
        // missing.
        QFile f(file(2));
        QVERIFY(f.open(QIODevice::Append));
        f.write("x");
        f.close();
        QFile::remove(file(3));
        m_boxes->clear();
        w.verifyButton()->click();
        QTRY_VERIFY(!w.verifying());
        QCOMPARE(m_boxes->prompts().size(), 1);
        QCOMPARE(m_boxes->prompts()[0].split('\n'),
            QStringList({ "record 2: the file " + file(2) + " was changed since it was recorded",
                "record 3: the file " + file(3) + " is missing" }));
        // The rows run from record 4 down to 1, so record 3's "missing" is second and record 2's
        // "changed" is third.
        QCOMPARE(Column(w, RegisterModel::FileStatus),
            QStringList({ "unchanged", "missing", "changed", "unchanged" }));
        QCOMPARE(w.status()->text(), QStringLiteral("Verified: 2 findings"));
    }

    void openAndKeyboard()
    {
        QList<QUrl> opened;
        // The hook records each URL and reports success, so no outside application starts.
        RegisterWindow::setOpener([&opened](const QUrl& url) {
            opened << url;
            return true;
        });
        RegisterWindow w(m_register);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        // Every control has a name for a screen reader.
        for (QWidget* c : w.findChildren<QWidget*>())
            if (c->focusPolicy() & Qt::TabFocus && c->isVisible() && c->parentWidget() == &w)
                QVERIFY2(!c->accessibleName().isEmpty(), c->metaObject()->className());
        for (QWidget* c : { (QWidget*)w.filterBox(), (QWidget*)w.table(), (QWidget*)w.detail(),
                 (QWidget*)w.openButton(), (QWidget*)w.exportButton(), (QWidget*)w.verifyButton() })
            QVERIFY(!c->accessibleName().isEmpty());

        // Ctrl+F, a filter, Enter to the table, Down, Enter opens the row's file.
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), w.filterBox());
        QTest::keyClicks(w.filterBox(), QStringLiteral("E-1"));
        QTest::keyClick(w.filterBox(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), w.table());
        QCOMPARE(w.table()->model()->rowCount(), 2);
        QTest::keyClick(w.table(), Qt::Key_Down);
        QTest::keyClick(w.table(), Qt::Key_Return);
        QCOMPARE(opened, QList<QUrl> { QUrl::fromLocalFile(file(1)) });

        // Tab goes on to the detail pane and the buttons; Space presses "Open".
        QTest::keyClick(w.table(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.detail());
        QTest::keyClick(w.detail(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.openButton());
        // Space on the focused Open button opens the same file a second time.
        QTest::keyClick(w.openButton(), Qt::Key_Space);
        QCOMPARE(opened.size(), 2);

        // A missing file is said so, not handed to an application.
        QFile::remove(file(1));
        // For a missing file, the opener is not called and a box names the path.
        w.openSelected();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(m_boxes->prompts(), QStringList { "The file " + file(1) + " is missing." });

        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
    }

    // Verify works off the window's thread: the window answers meanwhile, shows its
    // progress, and Cancel stops it with what was checked so far.
    void verifyRunsInTheBackgroundAndCancels()
    {
        RegisterWindow w(m_register);
        QSemaphore atFile, goOn;
        // A failed check must not leave the verifying thread waiting.
        const auto release = qScopeGuard([&] {
            goOn.release(10);
            RegisterWindow::setVerifyStep(nullptr);
        });
        // Called on the verifying thread with the count of files done. After the first file, it
        // signals atFile and waits on goOn, which holds verification at a known point.
        RegisterWindow::setVerifyStep([&](qint64 done) {
            if (done == 1) {
                atFile.release();
                goOn.acquire();
            }
        });
        w.verifyButton()->click();
        QTRY_VERIFY(atFile.available() == 1);
        QVERIFY(w.verifying());
        QVERIFY(w.progress()->isVisibleTo(&w));
        QCOMPARE(w.verifyButton()->text(), QStringLiteral("&Cancel"));
        // While verification is held, the window must still filter and reload on its own thread.
        w.filterBox()->setText(QStringLiteral("jane")); // the window is not held
        w.reload();
        QCOMPARE(w.table()->model()->rowCount(), 2);
        // The second click is the Cancel, made before the worker is let go, so the worker stops
        // after the one file it checked.
        w.verifyButton()->click();
        goOn.release();
        QTRY_VERIFY(!w.verifying());
        QCOMPARE(w.status()->text(), QStringLiteral("Verifying was cancelled after 1 file"));
        QCOMPARE(m_boxes->prompts(), QStringList());
        QVERIFY(!w.progress()->isVisibleTo(&w));
        QCOMPARE(w.verifyButton()->text(), QStringLiteral("&Verify"));
    }

    // A register put back from a copy under an open window is the one it shows.
    void registerReplacedUnderTheWindow()
    {
        RegisterWindow w(m_register);
        QCOMPARE(w.table()->model()->rowCount(), 4);
        const QString copy = m_dir.filePath(QStringLiteral("copy.sqlite"));
        QFile::remove(copy);
        // VACUUM INTO writes a full copy of the register. Deleting every entry above id 1 leaves
        // one notice in it.
        QCOMPARE(QProcess::execute(
                     QStringLiteral("sqlite3"), { m_register, QStringLiteral("VACUUM INTO '%1'").arg(copy) }),
            0);
        QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"),
                     { copy, QStringLiteral("DELETE FROM register_entry WHERE id > 1") }),
            0);
        // rename replaces the register's path in one step while the window has it open. reload
        // must then show the new file's single notice.
        QVERIFY(
            ::rename(QFile::encodeName(copy).constData(), QFile::encodeName(m_register).constData()) == 0);
        w.reload();
        QCOMPARE(w.status()->text(), QStringLiteral("1 notice"));
    }

    void unreadableRegisterIsLeftAlone()
    {
        QFile::remove(m_register);
        QFile garbage(m_register);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // 4096 'g' bytes are not an SQLite database.
        garbage.write(QByteArray(4096, 'g'));
        garbage.close();
        RegisterWindow w(m_register);
        QCOMPARE(w.table()->model()->rowCount(), 0);
        QCOMPARE(w.status()->text(),
            "The register " + m_register + " cannot be read: the file is not a register database");
        QFile again(m_register);
        QVERIFY(again.open(QIODevice::ReadOnly));
        // The window must neither repair nor overwrite a file it cannot read, so its bytes stay
        // exactly as written.
        QCOMPARE(again.readAll(), QByteArray(4096, 'g'));
    }
};

// QTEST_MAIN provides the QApplication that the widgets need.
QTEST_MAIN(TestRegisterWindow)
#include "TestRegisterWindow.moc"
