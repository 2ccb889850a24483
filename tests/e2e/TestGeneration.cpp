#include "app/MainWindow.h"
#include "preview/PreviewWindow.h"
#include "office/OfficeBackend.h"
#include "OfficeTest.h"
#include "preview/PictureBox.h"
#include "widgets/PushButton.h"
#include "TestSupport.h"
#include "widgets/TextBox.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QTest>

// From the fields to the preview and back, with a real office.
class TestGeneration : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;

    QStringList tempFiles() const { return QDir(m_temp.path()).entryList(QDir::Files | QDir::Hidden); }

    static QString placeholderIn(const QString& text)
    {
        for (const char* p : { "[EmployeeName]", "[Manager]", "[Department]", "[Infraction]", "[Improvement]",
                               "[Consequences]", "[JobTitle]", "[CurrentDate]", "[EmployeeID]" })
            if (text.contains(QLatin1String(p), Qt::CaseInsensitive))
                return QString::fromLatin1(p);
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        qputenv("temp", QFile::encodeName(m_temp.path()));
        OfficeBackend::RegisterOfficeBackend();
    }

    void cleanup()
    {
        for (const QString& f : tempFiles())
            QFile::remove(m_temp.filePath(f));
        PreviewWindow::setProgramEnder(nullptr);
    }

    void sampleNoticeReachesThePreview()
    {
        TemporaryConfigHome home;
        MessageRecorder boxes;
        MainWindow form;
        form.start();
        QVERIFY2(boxes.shown.empty(), "the office check must pass with the office installed");
        form.show();
        QApplication::clipboard()->setText(QStringLiteral("copied before"));
        form.sampleButton()->click();
        form.startButton()->click();

        QCOMPARE(boxes.reports(), QStringList());
        QVERIFY(form.hasPreviewWindow());
        PreviewWindow* preview = form.previewWindow();
        QVERIFY(preview->isVisible());
        QVERIFY(!form.isVisible());

        const QString doc = preview->noticeFile;
        QCOMPARE(QFileInfo(doc).absolutePath(), QFileInfo(m_temp.path()).absoluteFilePath());
        QVERIFY2(QFileInfo(doc).fileName().contains(QRegularExpression(QStringLiteral("^wbrenn[1-9]{8}\\.doc$"))),
                 qPrintable(doc));
        QVERIFY(OfficeTest::isCompoundFile(doc));
        const QString text = OfficeTest::documentText(doc);
        for (int i = 0; i < MainWindow::FieldCount; ++i)
            QVERIFY2(text.contains(form.field(i).Text()), qPrintable(form.field(i).Text()));
        QCOMPARE(placeholderIn(text), QString());
        QCOMPARE(tempFiles(), QStringList { QFileInfo(doc).fileName() });

        // The picture: every page at 96 dpi, on the clipboard and in the viewport.
        const QImage clip = QApplication::clipboard()->image();
        QVERIFY(!clip.isNull());
        const QSize page = clip.width() == 816 ? QSize(816, 1056) : QSize(794, 1123);
        QCOMPARE(clip.width(), page.width());
        QVERIFY2(clip.height() % page.height() == 0, qPrintable(QString::number(clip.height())));
        QCOMPARE(preview->page()->size(), clip.size());
    }

    void emptyFieldsRemoveEveryPlaceholder()
    {
        TemporaryConfigHome home;
        MessageRecorder boxes;
        MainWindow form;
        form.start();
        form.startButton()->click();
        QCOMPARE(boxes.reports(), QStringList());
        const QString text = OfficeTest::documentText(form.previewWindow()->noticeFile);
        QVERIFY(text.contains(QStringLiteral("Employee Warning Notice")));
        QCOMPARE(placeholderIn(text), QString());
    }

    void aFieldMayHoldAnotherFieldsPlaceholder()
    {
        TemporaryConfigHome home;
        MessageRecorder boxes;
        MainWindow form;
        form.start();
        form.sampleButton()->click();
        form.field(0).setText(QStringLiteral("[manager] the second")); // a later field: replaced
        form.field(6).setText(QStringLiteral("Keeps [EmployeeName]")); // an earlier field: kept
        form.startButton()->click();
        const QString text = OfficeTest::documentText(form.previewWindow()->noticeFile);
        QVERIFY(text.contains(QStringLiteral("Ansel Virke the second")));
        QVERIFY(text.contains(QStringLiteral("Keeps [EmployeeName]")));
    }

    void backThenCloseLeavesNothingBehind()
    {
        TemporaryConfigHome home;
        MessageRecorder boxes;
        int ended = 0;
        PreviewWindow::setProgramEnder([&] { ++ended; });
        MainWindow form;
        form.start();
        form.show();
        form.sampleButton()->click();
        form.startButton()->click();
        const QString first = form.previewWindow()->noticeFile;
        QVERIFY(QFile::exists(first));
        form.previewWindow()->backButton()->click();
        QVERIFY(!QFile::exists(first));
        QVERIFY(form.isVisible());
        QVERIFY(!form.previewWindow()->isVisible());

        form.startButton()->click();
        const QString second = form.previewWindow()->noticeFile;
        QVERIFY(second != first);
        QVERIFY(form.previewWindow()->isVisible());
        form.previewWindow()->close();
        QCOMPARE(ended, 1);
        QCOMPARE(tempFiles(), QStringList());
        QCOMPARE(boxes.reports(), QStringList());
        // The program's end also ends the standbys.
        OfficeBackend::ShutdownOfficeBackend();
        QCOMPARE(OfficeTest::survivors(OfficeTest::ourOfficeProcesses()).size(), size_t(0));
    }
};

QTEST_MAIN(TestGeneration)
#include "TestGeneration.moc"
