// The notice template that the program carries: its file format, its content, and what
// the office reads from it.

#include "office/OfficeBackend.h"
#include "OfficeTest.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Raw UTF-16 code units, two bytes each, with no terminator, used for searching binary stream
// data.
QByteArray utf16(const QString& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

} // namespace

// Covers the template's container format and flags, the order of its text, and what a real office
// finds in its stories and shapes.
class TestTemplateDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wordTemplateFile();
    void contentInOrder();
    void officeReadsIt();

private:
    QTemporaryDir m_dir;
    QString m_file;
    OfficeTest::Offices m_office;
};

// Writes the template once for all tests. Every slot reads the same file.
void TestTemplateDocument::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_file = OfficeTest::writeTemplate(m_dir.path());
    QVERIFY(QFileInfo(m_file).size() > 0);
}

void TestTemplateDocument::wordTemplateFile()
{
    OfficeTest::guard([&] {
        const auto streams = OfficeTest::oleStreams(m_file);
        // The \x05 and \x01 bytes are the leading control characters that belong to these OLE
        // stream names. The string literals are split so the hex escape does not absorb the
        // following letters.
        for (const char* name : { "WordDocument", "1Table", "Data", "\x05SummaryInformation",
                 "\x05"
                 "DocumentSummaryInformation",
                 "\x01"
                 "CompObj" })
            QVERIFY2(streams.count(QString::fromLatin1(name)), name);

        // at() throws if the stream is missing, which guard turns into a failure with the
        // exception text instead of a crash.
        const QByteArray& word = streams.at(QStringLiteral("WordDocument"));
        // A template: fDot, bit 0 of the flags at offset 10 of the file information block.
        QCOMPARE(quint8(word.at(0)), quint8(0xEC));
        // Bytes are compared as quint8 because QByteArray::at returns a possibly signed char.
        QCOMPARE(quint8(word.at(1)), quint8(0xA5));
        QVERIFY(word.at(10) & 0x01);

        // Ten check-box form fields, and the bookmark that names the logo.
        QCOMPARE(word.count(utf16(QStringLiteral(" FORMCHECKBOX "))), 10);
        // The bookmark name is searched as UTF-16 within the table stream.
        QVERIFY(streams.at(QStringLiteral("1Table")).contains(utf16(QStringLiteral("template_logo"))));
        // The logo picture lives in the data stream.
        QVERIFY(streams.at(QStringLiteral("Data")).size() > 500);
    });
}

void TestTemplateDocument::contentInOrder()
{
    OfficeTest::guard([&] {
        // Reads the text through catdoc, independently of the office, so the template is checked
        // without starting one.
        const QString text = OfficeTest::catdoc(m_file);
        for (const QString& tag : OfficeTest::tags())
            QCOMPARE(text.count(tag), 1);

        const QStringList inOrder {
            "Employee Warning Notice",
            "Employee Information",
            "Employee Name:",
            "[EmployeeName]",
            "Date:",
            "[CurrentDate]",
            "Employee ID:",
            "[EmployeeID]",
            "Job Title:",
            "[JobTitle]",
            "Manager:",
            "[Manager]",
            "Department:",
            "[Department]",
            "Type of Warning",
            "First Warning",
            "Second Warning",
            "Final Warning",
            "Type of Offense",
            "Tardiness/Leaving Early",
            "Absenteeism",
            "Violation of Company Policies",
            "Substandard Work",
            "Violation of Safety Rules",
            "Rudeness to Customers/Coworkers",
            "Other:",
            "Details",
            "Description of Infraction:",
            "[Infraction]",
            "Plan for Improvement:",
            "[Improvement]",
            "Consequences of Further Infractions:",
            "[Consequences]",
            "Acknowledgement of Receipt of Warning",
            "does not necessarily mean",
            "Employee Signature",
            "Date",
            "Manager Signature",
            "Date",
            "Witness Signature (if employee understands warning but refuses to sign)",
            "Date",
        };
        // Each search starts just past the previous match. Repeated pieces such as the three
        // "Date" labels must therefore appear in the listed sequence, and a piece found only
        // earlier counts as missing.
        int at = 0;
        for (const QString& piece : inOrder) {
            const int found = text.indexOf(piece, at);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("\"%1\" missing or out of order").arg(piece)));
            at = found + piece.size();
        }
        // Each placeholder alone in its cell (a cell ends with a tab or a line end).
        for (const QString& tag : OfficeTest::tags())
            QVERIFY2(QRegularExpression(
                         QStringLiteral("(^|[\\t\\n])%1[\\t\\n]").arg(QRegularExpression::escape(tag)))
                         .match(text)
                         .hasMatch(),
                qPrintable(tag));
    });
}

void TestTemplateDocument::officeReadsIt()
{
    OfficeTest::guard([&] {
        // REQUIRE_OFFICE runs inside the guard lambda, so QSKIP or QFAIL returns from the lambda
        // and the rest of the body is skipped.
        REQUIRE_OFFICE();
        OfficeBackend::RegisterOfficeBackend();
        Word::Application app = m_office.create();
        Word::Document document = app.Documents().Open(m_file, Word::Missing, true);

        // The logo picture and the company text box; only the text box holds text.
        std::vector<Word::Shape> shapes = document.Shapes();
        // Exactly two shapes are expected. The loop below then requires exactly one of them to
        // hold text, and that text must contain "Company Name" and none of the placeholders.
        QCOMPARE(shapes.size(), size_t(2));
        int withText = 0;
        for (Word::Shape& shape : shapes) {
            if (!shape.TextFrame().HasText())
                continue;
            ++withText;
            Word::Find find = shape.TextFrame().TextRange().Find();
            find.Text(QStringLiteral("Company Name"));
            QVERIFY(find.Execute(Word::Find::Named { 0 }));
            for (const QString& tag : OfficeTest::tags()) {
                find.Text(tag);
                QVERIFY(!find.Execute(Word::Find::Named { 0 }));
            }
        }
        QCOMPARE(withText, 1);

        // Every placeholder in the main text, none in another story.
        std::vector<Word::Range> stories = document.StoryRanges();
        // Story index 0 is taken as the main text. Every placeholder must be found there and
        // nowhere else, for example not in a footer.
        for (size_t i = 0; i < stories.size(); ++i) {
            for (const QString& tag : OfficeTest::tags()) {
                Word::Find find = stories[i].Find();
                find.Text(tag);
                QCOMPARE(find.Execute(Word::Find::Named { 0 }), i == 0);
            }
        }
        // The order matters for the checks that follow. The document is closed, then the
        // application quits, then all created processes must have ended, and only after the
        // backend shuts down must no process remain.
        document.Close();
        app.quit();
        QVERIFY(m_office.allEnded());
        OfficeBackend::ShutdownOfficeBackend();
        QVERIFY(OfficeBackend::runningProcessIds().empty());
    });
}

QTEST_MAIN(TestTemplateDocument)
#include "TestTemplateDocument.moc"
