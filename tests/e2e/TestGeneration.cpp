/*
 * End-to-end checks that the form's fields reach a generated notice and its preview, using a real
 * office. Each slot opens a NoticeSession, fills or empties the main window's fields and clicks to
 * generate. It then inspects the preview window, the document's text and the session's temporary
 * folder. The office backend is registered once in initTestCase. The last slot shuts the backend
 * down, so it is declared last; QtTest runs slots in declaration order.
 */
#include "NoticeSession.h"
#include "OfficeTest.h"
#include "app/MainWindow.h"
#include "docgen/NoticeExport.h"
#include "office/OfficeBackend.h"
#include "office/uno/PagePicture.h"
#include "preview/PictureBox.h"
#include "preview/PreviewWindow.h"
#include "widgets/TextBox.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// From the fields to the preview and back, with a real office.
class TestGeneration : public QObject
{
    Q_OBJECT

    static QString placeholderIn(const QString& text)
    {
        // Returns the first tag, in OfficeTest::tags() order, that the text contains ignoring
        // case. An empty QString means every placeholder was replaced, and the tests compare
        // against exactly that.
        for (const QString& p : OfficeTest::tags())
            if (text.contains(p, Qt::CaseInsensitive))
                return p;
        return QString();
    }

private slots:
    void initTestCase() { OfficeBackend::RegisterOfficeBackend(); }

    void sampleNoticeReachesThePreview()
    {
        NoticeSession s;
        MainWindow& form = s.start();
        // An empty list means the startup office check showed no message box; with an office
        // installed, any box here is a failed check.
        QVERIFY2(s.boxes.shown.empty(), "the office check must pass with the office installed");
        // Set before generating, so the later comparison shows that capturing the preview picture
        // leaves the user's clipboard alone.
        QApplication::clipboard()->setText(QStringLiteral("copied before"));
        s.fillSample();
        PreviewWindow* preview = s.click();

        QCOMPARE(s.boxes.reports(), QStringList());
        QVERIFY(preview);
        QVERIFY(!form.isVisible());

        const QString doc = preview->noticeFile;
        QCOMPARE(QFileInfo(doc).absolutePath(), QFileInfo(s.tempFolder()).absoluteFilePath());
        // The name must be "wbrenn", exactly eight digits from 1 to 9, and ".doc"; the class
        // excludes 0.
        QVERIFY2(QFileInfo(doc).fileName().contains(QRegularExpression(QStringLiteral("^wbrenn[1-9]{8}\\.doc$"))),
                 qPrintable(doc));
        QVERIFY(OfficeTest::isCompoundFile(doc));
        const QString text = OfficeTest::documentText(doc);
        for (int i = 0; i < MainWindow::FieldCount; ++i)
            QVERIFY2(text.contains(form.field(i).Text()), qPrintable(form.field(i).Text()));
        QCOMPARE(placeholderIn(text), QString());
        // The notice is the only file left in the session's temporary folder.
        QCOMPARE(s.tempFiles(), QStringList { QFileInfo(doc).fileName() });

        // The picture: every page at 96 dpi, the document's own, in the viewport; the
        // user's clipboard keeps what was copied.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("copied before"));
        const QImage shown = preview->originalPicture();
        QVERIFY(!shown.isNull());
        // The width decides the page size. 816 px is 8.5 in at 96 dpi, which gives 816×1056; any
        // other width is taken as A4 at 96 dpi, 794×1123. A two-page A4 notice is then 2246 px
        // high, which passes the modulo check.
        const QSize page = shown.width() == 816 ? QSize(816, 1056) : QSize(794, 1123);
        QCOMPARE(shown.width(), page.width());
        QVERIFY2(shown.height() % page.height() == 0, qPrintable(QString::number(shown.height())));
        // The page widget is exactly the picture's size, so the picture is shown unscaled.
        QCOMPARE(preview->page()->size(), shown.size());
        QTemporaryDir out;
        const QString pdf = out.path() + QStringLiteral("/notice.pdf");
        SaveNoticeAs(doc, pdf);
        // Both images are converted to RGB32 so that a difference in pixel format or alpha does
        // not fail a pixel-equal comparison.
        QCOMPARE(shown.convertToFormat(QImage::Format_RGB32),
            PagePicture::render(pdf, 96).convertToFormat(QImage::Format_RGB32));
    }

    void emptyFieldsRemoveEveryPlaceholder()
    {
        NoticeSession s;
        s.start(false);
        // With every field left empty, generation must still succeed and report nothing.
        QVERIFY(s.click());
        QCOMPARE(s.boxes.reports(), QStringList());
        const QString text = OfficeTest::documentText(s.preview()->noticeFile);
        // The template's fixed heading survives while all tags are removed.
        QVERIFY(text.contains(QStringLiteral("Employee Warning Notice")));
        QCOMPARE(placeholderIn(text), QString());
    }

    void aFieldMayHoldAnotherFieldsPlaceholder()
    {
        NoticeSession s;
        MainWindow& form = s.start(false);
        s.fillSample();
        // Replacement runs field by field in order, so a tag placed in an earlier field is still
        // replaced. Text inserted by a later field is not scanned again for earlier tags.
        form.field(0).setText(QStringLiteral("[manager] the second")); // a later field: replaced
        form.field(6).setText(QStringLiteral("Keeps [EmployeeName]")); // an earlier field: kept
        QVERIFY(s.click());
        const QString text = OfficeTest::documentText(s.preview()->noticeFile);
        QVERIFY(text.contains(QStringLiteral("Ansel Virke the second")));
        QVERIFY(text.contains(QStringLiteral("Keeps [EmployeeName]")));
    }

    void backThenCloseLeavesNothingBehind()
    {
        NoticeSession s;
        MainWindow& form = s.start();
        s.fillSample();
        const QString first = s.click()->noticeFile;
        QVERIFY(QFile::exists(first));
        s.back();
        // "< Back" deletes the generated notice.
        QVERIFY(!QFile::exists(first));
        QVERIFY(form.isVisible());
        QVERIFY(!s.previewShown());

        PreviewWindow* preview = s.click();
        QVERIFY(preview);
        // Each generation writes a new file name.
        QVERIFY(preview->noticeFile != first);
        preview->close();
        QCOMPARE(s.ended, 1);
        // Closing the preview counts one end in the session and leaves no temporary file.
        QCOMPARE(s.tempFiles(), QStringList());
        QCOMPARE(s.boxes.reports(), QStringList());
        // The program's end also ends the standbys.
        OfficeBackend::ShutdownOfficeBackend();
        // After shutdown, no office process started by this test is still alive.
        QCOMPARE(OfficeTest::survivors(OfficeTest::ourOfficeProcesses()).size(), size_t(0));
    }
};

QTEST_MAIN(TestGeneration)
#include "TestGeneration.moc"
