/*
 * Tests RunPictureCapture against FakeWord in a fresh temporary folder, which the "temp" variable
 * names for each test. init writes a fake one-story document and puts text on the clipboard. Each
 * test then checks the reports gathered by MessageRecorder, the BMP written as temp.bmp, that the
 * clipboard and the document are left unchanged, and how many instances quit or stay live.
 * failures runs one fault per row, set through failAt or copyPutsPicture, and compares the line
 * numbers taken from each report.
 */
#include "FakeWord.h"
#include "core/FileOps.h"
#include "docgen/PictureCapture.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Turns each report into the line number from its location line when it has one, and otherwise
// keeps the whole report, so one comparison covers both forms.
QStringList Lines(const QStringList& reports)
{
    // MultilineOption lets ^ match at any line start, so the location line can follow the message
    // text; the \r requires the report's CR LF line ends.
    static const QRegularExpression re(
        R"(^in Fennrow\.Form1\.SaveDocAsJPG at line (\d+)\r)", QRegularExpression::MultilineOption);
    QStringList out;
    for (const auto& r : reports) {
        const auto m = re.match(r);
        out << (m.hasMatch() ? m.captured(1) : r);
    }
    return out;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// lstat does not follow a symbolic link, so a link left at the path fails S_ISREG even when its
// target is a regular file.
bool IsPlainFile(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_document;
    QString m_picture;
    // JSON of a fake document with one story and no shapes; it is compared later to show that the
    // capture never rewrote the document.
    const QByteArray m_content = FakeContent { { "Employee Warning Notice" }, {} }.toJson();

private slots:
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        // Gives the capture this test's folder; the expected picture path below is in the same
        // folder.
        qputenv("temp", QFile::encodeName(m_temp->path()));
        m_document = m_temp->path() + "/wbrenn12345678.doc";
        m_picture = m_temp->path() + "/temp.bmp";
        FileOps::WriteFile(m_content, m_document);
        QGuiApplication::clipboard()->setText("copied by the user");
    }

    void cleanup()
    {
        qunsetenv("temp");
        m_temp.reset();
    }

    void writesThePictureAsBmp()
    {
        FakeWord word;
        MessageRecorder messages;

        QVERIFY(RunPictureCapture(m_document));

        QCOMPARE(messages.reports(), QStringList());
        QVERIFY(ReadAll(m_picture).startsWith("BM"));
        QCOMPARE(QImage(m_picture, "BMP").size(), word.pictureSize);
        QCOMPARE(QImage(m_picture, "BMP").convertToFormat(QImage::Format_RGB32), word.lastPicture);
        // The picture never passes through the user's clipboard.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied by the user"));
        QCOMPARE(ReadAll(m_document), m_content);
        // One Open only, made without a read-only argument.
        QCOMPARE(word.openReadOnly, QList<std::optional<bool>>({ std::nullopt }));
        QCOMPARE(word.count("Document.Close"), 1);
        QCOMPARE(word.quits, 1);
        QCOMPARE(word.live, 0);
    }

    void replacesWhatHoldsThePictureName_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addRow("earlier picture") << false;
        QTest::addRow("link to another file") << true;
    }

    void replacesWhatHoldsThePictureName()
    {
        QFETCH(bool, link);
        FakeWord word;
        MessageRecorder messages;
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.path() + "/victim";
        FileOps::WriteFile("someone's file", victim);
        if (link)
            QVERIFY(QFile::link(victim, m_picture));
        else
            FileOps::WriteFile("earlier picture", m_picture);

        QVERIFY(RunPictureCapture(m_document));

        QCOMPARE(messages.reports(), QStringList());
        QVERIFY(IsPlainFile(m_picture));
        QCOMPARE(QImage(m_picture, "BMP").size(), word.pictureSize);
        QCOMPARE(ReadAll(victim), QByteArray("someone's file"));
        // Only the document and the new picture remain: no leftover temporary file, and any link
        // was replaced rather than written through. QDir::System also lists broken links.
        QCOMPARE(QDir(m_temp->path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 2);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("quits");

        // The quits column is 0 both when no instance ever started and when the quit itself is the
        // failing call. close fails and quit fails still expect the picture, so it is written
        // before those calls.
        QTest::addRow("office absent") << "CreateObject" << QStringList { "116" } << false << 0;
        QTest::addRow("document does not open") << "Documents.Open" << QStringList { "118" } << false << 1;
        QTest::addRow("copy fails") << "Range.CopyAsPicture" << QStringList { "120" } << false << 1;
        QTest::addRow("copy gives no picture") << "" << QStringList { "122" } << false << 1;
        QTest::addRow("close fails") << "Application.ActiveDocument" << QStringList { "124" } << true << 1;
        QTest::addRow("quit fails") << "Application.quit" << QStringList { "126" } << true << 0;
    }

    void failures()
    {
        QFETCH(QString, member);
        QFETCH(QStringList, lines);
        QFETCH(bool, written);
        QFETCH(int, quits);
        FakeWord word;
        // An empty member means no call fails; the fault is instead that CopyAsPicture leaves no
        // picture.
        if (member.isEmpty())
            word.copyPutsPicture = false;
        else
            word.failAt(member);
        MessageRecorder messages;
        // A picture the user copied earlier must never pass for the notice.
        QImage earlier(10, 10, QImage::Format_RGB32);
        earlier.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(earlier);

        QCOMPARE(RunPictureCapture(m_document), written);

        QCOMPARE(Lines(messages.reports()), lines);
        if (member.isEmpty())
            QVERIFY(messages.reports().first().startsWith(
                "The word processor gave no picture of the document\r\n"));
        // The red image put on the clipboard above must survive every failure, so a stale
        // clipboard picture cannot be saved as the notice.
        QCOMPARE(QGuiApplication::clipboard()->image(), earlier);
        QCOMPARE(FileOps::Exists(m_picture), written);
        QCOMPARE(word.quits, quits);
        QCOMPARE(word.live, 0);
        QCOMPARE(ReadAll(m_document), m_content);
    }
};

QTEST_MAIN(TestCapture)
#include "TestCapture.moc"
