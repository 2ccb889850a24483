/*
 * Covers how the preview form's notice document ends: saving a copy through the save dialog, with
 * the overwrite question, the failure report and link handling, and deleting the document when the
 * user goes back or closes. For each test, init creates a fresh folder and writes the notice there
 * under a fixed name. It then installs a counter as the program-ending hook and shows a
 * PreviewWindow with a picture and that document; cleanup undoes each step, removing the folder
 * last. Dialog file names and answers are queued on CommonDialog and MessageRecorder before a
 * button is clicked, and the shown boxes are read back afterwards.
 */
#include "PreviewFixtures.h"
#include "TestSupport.h"
#include "preview/PictureBox.h"
#include "preview/PreviewWindow.h"
#include "widgets/CommonDialog.h"
#include "widgets/MessageBox.h"
#include "widgets/PushButton.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/fsuid.h>
#include <unistd.h>

namespace {

QByteArray NoticeBytes()
{
    // Larger than one copy buffer, with every byte value.
    QByteArray bytes;
    for (int i = 0; i < 200 * 1024 + 17; ++i)
        bytes.append(char((i * 7 + i / 256) & 0xFF));
    return bytes;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed open or a short write stops the whole run, since every later comparison rests on
    // this content.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("Cannot write %s", qPrintable(path));
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, which then fails any comparison with the notice
    // bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes a folder unwritable while it lives. Root passes over folder permissions, so
// as root the process also takes the file-access identity of "nobody".
class UnwritableFolder
{
public:
    UnwritableFolder(const QString& root, const QString& folder)
        : m_folder(folder)
    {
        // Owner read, write and execute; group and others read and execute.
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        // Others get read and execute on the parent, so the folder can still be reached under the
        // switched identity; only writing into the folder itself is refused.
        QFile::setPermissions(root, open);
        QFile::setPermissions(folder, open & ~QFile::WriteOwner);
        // setfsuid returns the previous identity instead of an error, so calling it with the
        // invalid value −1 changes nothing and reads back the current identity, which confirms the
        // switch.
        if (::geteuid() == 0) {
            ::setfsuid(65534);
            m_switched = ::setfsuid(uid_t(-1)) == 65534;
        }
    }
    ~UnwritableFolder()
    {
        // The identity goes back to root first, because the switched identity may not change
        // permissions on root's folders.
        if (m_switched)
            ::setfsuid(0);
        // Giving the owner full rights lets the temporary folder be deleted with its contents.
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool holds() const
    {
        // The folder counts as unwritable only if creating a file there fails; a probe that was
        // created is removed so it does not appear in the folder listing.
        QFile probe(m_folder + QStringLiteral("/probe"));
        if (!probe.open(QIODevice::WriteOnly))
            return true;
        probe.remove();
        return false;
    }

private:
    QString m_folder;
    bool m_switched = false;
};

} // namespace

class TestPreviewLeave : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void save_data();
    void save();
    void saveOverALink_data();
    void saveOverALink();
    void leave_data();
    void leave();
    void generateBackGenerateClose();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_document;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<QWidget> m_mainWindow;
    std::unique_ptr<PreviewWindow> m_form;
    int m_ended = 0;
};

void TestPreviewLeave::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_document = m_dir->filePath(QStringLiteral("wbrenn12345678.doc"));
    WriteFile(m_document, NoticeBytes());
    m_messages = std::make_unique<MessageRecorder>();
    m_ended = 0;
    // The hook takes the place of ending the program; m_ended counts how often leaving the form
    // called it.
    PreviewWindow::setProgramEnder([this] { ++m_ended; });
    m_mainWindow = std::make_unique<QWidget>();
    m_form = std::make_unique<PreviewWindow>(m_mainWindow.get());
    m_form->loadPicture(SavePicture(m_dir->path(), QStringLiteral("temp.bmp"), TestPicture(300, 400)));
    // noticeFile names the document that saving copies and leaving deletes.
    m_form->noticeFile = m_document;
    m_form->show();
}

void TestPreviewLeave::cleanup()
{
    // The form is released before the window it was built on, and the hook and queued file names
    // are cleared so nothing reaches the next test; the folder goes last, after everything that
    // uses its files.
    m_form.reset();
    m_mainWindow.reset();
    m_messages.reset();
    PreviewWindow::setProgramEnder(nullptr);
    CommonDialog::clearNextFileNames();
    m_dir.reset();
}

void TestPreviewLeave::save_data()
{
    QTest::addColumn<QString>("chosen"); // in the folder "out"; empty: cancelled
    QTest::addColumn<bool>("existing"); // the chosen file is there already: asks
    QTest::addColumn<int>("answer"); // to the overwrite question
    QTest::addColumn<bool>("readOnly"); // the folder "out" refuses writing
    QTest::addColumn<bool>("documentGone"); // noticeFile no longer exists
    QTest::addColumn<bool>("failed"); // line 124 reported, no "Done."
    QTest::addColumn<QString>("result"); // "copy", "old" or "none"
    const int yes = MessageBox::Yes, no = MessageBox::No;
    // clang-format off
    QTest::addRow("new path") << "notice.doc" << false << yes << false << false << false << "copy";
    QTest::addRow("path taken as chosen") << "notice" << false << yes << false << false << false << "copy";
    QTest::addRow("overwrite, yes") << "notice.doc" << true << yes << false << false << false << "copy";
    QTest::addRow("overwrite, no") << "notice.doc" << true << no << false << false << false << "old";
    QTest::addRow("cancelled") << "" << false << yes << false << false << false << "none";
    QTest::addRow("read-only folder") << "notice.doc" << false << yes << true << false << true << "none";
    QTest::addRow("read-only folder, yes") << "notice.doc" << true << yes << true << false << true << "old";
    QTest::addRow("document gone") << "notice.doc" << false << yes << false << true << true << "none";
    QTest::addRow("document gone, yes") << "notice.doc" << true << yes << false << true << true << "old";
    // clang-format on
}

void TestPreviewLeave::save()
{
    QFETCH(QString, chosen);
    QFETCH(bool, existing);
    QFETCH(int, answer);
    QFETCH(bool, readOnly);
    QFETCH(bool, documentGone);
    QFETCH(bool, failed);
    QFETCH(QString, result);

    const QString out = m_dir->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // An empty chosen name queues an empty file name, which is the cancelled case.
    const QString target = chosen.isEmpty() ? QString() : out + QLatin1Char('/') + chosen;
    const QByteArray old("the notice saved last week");
    if (existing)
        WriteFile(target, old);
    if (documentGone)
        QVERIFY(QFile::remove(m_document));
    CommonDialog::setNextFileName(target);
    // The answer is queued in every row but is only used when the overwrite question is asked.
    m_messages->queueAnswer(answer);

    {
        // The guard lives only around the click, so permissions and identity are restored before
        // the files are read and listed below.
        std::unique_ptr<UnwritableFolder> guard;
        if (readOnly) {
            guard = std::make_unique<UnwritableFolder>(m_dir->path(), out);
            // Where the process can still write despite the permissions, the row is skipped rather
            // than giving a false result.
            if (!guard->holds())
                QSKIP("This process can write into any folder; no read-only target to test with");
        }
        m_form->saveButton()->click();
    }

    QCOMPARE(m_form->saveDialog().DialogTitle, QStringLiteral("Save File"));
    // Word 97 first and selected; the others are converted by the word processor.
    QCOMPARE(CommonDialog::qtFilter(m_form->saveDialog().Filter),
        QStringLiteral("Word Files (*.doc);;Word Document (*.docx);;OpenDocument Text (*.odt);;PDF (*.pdf);;"
                       "Rich Text Format (*.rtf);;All Files (*)"));
    QStringList expected;
    // The question is expected whenever the file already exists, even if the copy then fails;
    // "Done." is expected in every row that does not fail, including the row answered No and the
    // cancelled one.
    if (existing)
        expected << QStringLiteral("Are you sure you wish to overwrite ") + target + QStringLiteral(" ?");
    if (!failed)
        expected << QStringLiteral("Done.");
    QCOMPARE(m_messages->prompts(), expected);
    // Error reports have their own title; every other box uses the program's title, with OK only
    // for "Done." and Yes/No for the question.
    for (const auto& box : m_messages->shown) {
        if (box.title == QLatin1String("Application Error"))
            continue;
        QCOMPARE(box.title, QStringLiteral("Brindlemark"));
        QCOMPARE(box.style, box.prompt == QLatin1String("Done.") ? MessageBox::OkOnly : MessageBox::YesNo);
    }
    const QStringList reports = m_messages->reports();
    // A failure shows exactly one report, which names the save handler and its location.
    QCOMPARE(reports.size(), failed ? 1 : 0);
    if (failed)
        QVERIFY2(reports.first().contains(
                     QStringLiteral("\r\nin Fennrow10/24/2013.Form2.PushButton6_Click at line 124\r\r")),
            qPrintable(reports.first()));

    // Nothing but the target is left in the folder: no half-written copy beside it.
    const QStringList files = QDir(out).entryList(QDir::Files | QDir::Hidden);
    // Where nothing should be saved, the folder must be empty; otherwise it holds just the chosen
    // name, with no extension added, containing either the new bytes or the untouched old ones.
    if (result == QLatin1String("none")) {
        QVERIFY2(files.isEmpty(), qPrintable(files.join(u' ')));
    } else {
        QCOMPARE(files, QStringList { chosen });
        QCOMPARE(ReadFile(target), result == QLatin1String("copy") ? NoticeBytes() : old);
    }
    if (!documentGone)
        QCOMPARE(ReadFile(m_document), NoticeBytes()); // kept for further saves
    // Saving never closes the form.
    QVERIFY(m_form->isVisible());
}

// The chosen path is what gets the notice: a link there is replaced, never written through.
void TestPreviewLeave::saveOverALink_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::addRow("link to a file") << false;
    QTest::addRow("dangling link") << true;
}

void TestPreviewLeave::saveOverALink()
{
    QFETCH(bool, dangling);
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere.doc"));
    const QByteArray old("someone else's file");
    if (!dangling)
        WriteFile(elsewhere, old);
    const QString chosen = m_dir->filePath(QStringLiteral("notice.doc"));
    // The chosen name is a symbolic link to elsewhere.doc, which exists only in the row whose link
    // is not dangling.
    QVERIFY(QFile::link(elsewhere, chosen));
    CommonDialog::setNextFileName(chosen);
    m_form->saveButton()->click();

    QCOMPARE(m_messages->reports(), QStringList());
    QCOMPARE(m_messages->prompts().constLast(), QStringLiteral("Done."));
    // The link itself is gone, and a regular file holding the notice takes its place.
    QVERIFY(!QFileInfo(chosen).isSymLink());
    QCOMPARE(ReadFile(chosen), NoticeBytes());
    // The link target is left as it was: still absent, or still holding its old bytes.
    if (dangling)
        QVERIFY(!QFileInfo::exists(elsewhere));
    else
        QCOMPARE(ReadFile(elsewhere), old);
}

void TestPreviewLeave::leave_data()
{
    QTest::addColumn<bool>("back"); // else close
    QTest::addColumn<bool>("documentGone");
    QTest::addRow("back") << true << false;
    QTest::addRow("back, document already gone") << true << true;
    QTest::addRow("close") << false << false;
    QTest::addRow("close, document already gone") << false << true;
}

void TestPreviewLeave::leave()
{
    QFETCH(bool, back);
    QFETCH(bool, documentGone);
    if (documentGone)
        QVERIFY(QFile::remove(m_document));
    // One zoom step before leaving shows that hiding keeps the viewer's state.
    m_form->zoomInButton()->click();
    if (back)
        m_form->backButton()->click();
    else
        QVERIFY(m_form->close()); // never refused
    // Both ways of leaving delete the notice document, and a document that is already gone causes
    // no message.
    QVERIFY(!QFile::exists(m_document));
    QVERIFY(!m_form->isVisible());
    // Back shows the main window again; closing leaves it hidden and calls the ending hook exactly
    // once.
    QCOMPARE(m_mainWindow->isVisible(), back);
    QCOMPARE(m_ended, back ? 0 : 1);
    QVERIFY(m_messages->shown.empty());
    QCOMPARE(m_form->viewer().zoom(), 1.25f); // hidden, not gone
}

void TestPreviewLeave::generateBackGenerateClose()
{
    // Going back removes the first document; a second notice and picture are then set on the same
    // form, and the form is shown again.
    m_form->backButton()->click();
    QVERIFY(!QFile::exists(m_document));

    const QString second = m_dir->filePath(QStringLiteral("wbrenn87654321.doc"));
    WriteFile(second, NoticeBytes());
    m_form->loadPicture(SavePicture(m_dir->path(), QStringLiteral("temp2.bmp"), TestPicture(800, 600)));
    m_form->noticeFile = second;
    m_form->show();
    m_mainWindow->hide();
    // The page takes the new picture's size, so the second load is independent of the first.
    QCOMPARE(m_form->page()->size(), QSize(800, 600));

    QVERIFY(m_form->close());
    QCOMPARE(m_ended, 1);
    // After closing, no notice document from either round is left in the folder.
    const QStringList left = QDir(m_dir->path()).entryList({ QStringLiteral("wbrenn*.doc") }, QDir::Files);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
    QVERIFY(m_messages->shown.empty());
}

QTEST_MAIN(TestPreviewLeave)
#include "TestPreviewLeave.moc"
