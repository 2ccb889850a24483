#include "app/Form1.h"
#include "preview/Form2.h"
#include "office/OfficeBackend.h"
#include "OfficeTestSupport.h"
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
        Form2::setProgramEnder(nullptr);
    }

    void sampleNoticeReachesThePreview()
    {
        TemporaryConfigHome home;
        MessageRecorder boxes;
        Form1 form;
        QVERIFY2(boxes.shown.empty(), "the office check must pass with the office installed");
        form.show();
        QApplication::clipboard()->setText(QStringLiteral("copied before"));
        form.PushButton4()->click();
        form.PushButton6()->click();

        QCOMPARE(boxes.reports(), QStringList());
        QVERIFY(form.hasForm2());
        Form2* preview = form.form2();
        QVERIFY(preview->isVisible());
        QVERIFY(!form.isVisible());

        const QString doc = preview->mWordFile;
        QCOMPARE(QFileInfo(doc).absolutePath(), QFileInfo(m_temp.path()).absoluteFilePath());
        QVERIFY2(QFileInfo(doc).fileName().contains(QRegularExpression(QStringLiteral("^wbrenn[1-9]{8}\\.doc$"))),
                 qPrintable(doc));
        QVERIFY(OfficeTest::isCompoundFile(doc));
        const QString text = OfficeTest::documentText(doc);
        for (int i = 0; i < Form1::FieldCount; ++i)
            QVERIFY2(text.contains(form.Text1(i).Text()), qPrintable(form.Text1(i).Text()));
        QCOMPARE(placeholderIn(text), QString());
        QCOMPARE(tempFiles(), QStringList { QFileInfo(doc).fileName() });

        // The picture: every page at 96 dpi, on the clipboard and in the viewport.
        const QImage clip = QApplication::clipboard()->image();
        QVERIFY(!clip.isNull());
        const QSize page = clip.width() == 816 ? QSize(816, 1056) : QSize(794, 1123);
        QCOMPARE(clip.width(), page.width());
        QVERIFY2(clip.height() % page.height() == 0, qPrintable(QString::number(clip.height())));
        QCOMPARE(preview->Picture1()->size(), clip.size());
    }

    void emptyFieldsRemoveEveryPlaceholder()
    {
        TemporaryConfigHome home;
        MessageRecorder boxes;
        Form1 form;
        form.PushButton6()->click();
        QCOMPARE(boxes.reports(), QStringList());
        const QString text = OfficeTest::documentText(form.form2()->mWordFile);
        QVERIFY(text.contains(QStringLiteral("Employee Warning Notice")));
        QCOMPARE(placeholderIn(text), QString());
    }

    void aFieldMayHoldAnotherFieldsPlaceholder()
    {
        TemporaryConfigHome home;
        MessageRecorder boxes;
        Form1 form;
        form.PushButton4()->click();
        form.Text1(0).setText(QStringLiteral("[manager] the second")); // a later field: replaced
        form.Text1(6).setText(QStringLiteral("Keeps [EmployeeName]")); // an earlier field: kept
        form.PushButton6()->click();
        const QString text = OfficeTest::documentText(form.form2()->mWordFile);
        QVERIFY(text.contains(QStringLiteral("Ansel Virke the second")));
        QVERIFY(text.contains(QStringLiteral("Keeps [EmployeeName]")));
    }

    void backThenCloseLeavesNothingBehind()
    {
        TemporaryConfigHome home;
        MessageRecorder boxes;
        int ended = 0;
        Form2::setProgramEnder([&] { ++ended; });
        Form1 form;
        form.show();
        form.PushButton4()->click();
        form.PushButton6()->click();
        const QString first = form.form2()->mWordFile;
        QVERIFY(QFile::exists(first));
        form.form2()->PushButton8()->click();
        QVERIFY(!QFile::exists(first));
        QVERIFY(form.isVisible());
        QVERIFY(!form.form2()->isVisible());

        form.PushButton6()->click();
        const QString second = form.form2()->mWordFile;
        QVERIFY(second != first);
        QVERIFY(form.form2()->isVisible());
        form.form2()->close();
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
