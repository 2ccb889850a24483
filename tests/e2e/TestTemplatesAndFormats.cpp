/*
 * Drives the whole application against a real office to check three things: a user's own template
 * in the configuration folder is filled in every story, an unusable template gives exactly one
 * report, and the notice saves correctly in each format. NoticeSession supplies the temporary
 * home, the form and the captured message boxes. makeNotice fills the form with kValues in field
 * order and opens the preview. Each result is read back outside the application: zipped XML for
 * OpenDocument and DOCX, Poppler's text for PDF, and raw bytes otherwise. A call hook kills the
 * office during SaveAs to test a failed conversion.
 */
#include "app/MainWindow.h"
#include "preview/PreviewWindow.h"
#include "office/OfficeBackend.h"
#include "OfficeTest.h"
#include "NoticeSession.h"
#include "widgets/TextBox.h"
#include "office/WordSurface.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <poppler-qt6.h>

#include <csignal>

namespace {

// A letterhead of its own, with a placeholder in every kind of story, one in mixed case.
const QByteArray kUserTemplate = OfficeTest::flatOdt(
    QStringLiteral(R"(   <style:header><text:p>Acme Widgets Ltd - [EmployeeName]</text:p></style:header>
   <style:footer><text:p>Footer [manager]</text:p></style:footer>)"),
    QStringLiteral(R"(  <text:p>Body [Department]<draw:frame draw:style-name="box" draw:name="Box" text:anchor-type="paragraph"
    svg:width="3in" svg:height="1in" svg:x="3in" svg:y="1in"><draw:text-box>
    <text:p>Frame [Infraction]</text:p></draw:text-box></draw:frame></text:p>
  <text:p>Note<text:note text:id="n1" text:note-class="footnote"><text:note-citation>1</text:note-citation>
   <text:note-body><text:p>Footnote [Improvement]</text:p></text:note-body></text:note></text:p>
  <text:p>[JOBTITLE] [CurrentDate] [EmployeeID] [Consequences]</text:p>)"));

// Indexed by field number, so the order must match the form's fields and the names in
// commandLineWritesTheWindowsText. The ampersand, angle brackets, comma, quotes and non-ASCII
// letter all test escaping in each format.
const QStringList kValues { "Ada Lovelace", "Charles Babbage", "Engines & <Looms>", "Late, \"twice\"",
    "Be early", "Dismissal", "Analyst", "10/24/2013", "Zoë-1815" };

using OfficeTest::readFile;
using OfficeTest::unzipped;
using OfficeTest::xmlText;

} // namespace

// A user's own template, and the notice saved in other formats, with a real office.
class TestTemplatesAndFormats : public QObject
{
    Q_OBJECT

    QTemporaryDir m_out;

    // Starts the window and makes the notice of the test's values: its preview, or nullptr
    // when anything was reported.
    static PreviewWindow* makeNotice(NoticeSession& s)
    {
        s.start(false);
        for (int i = 0; i < MainWindow::FieldCount; ++i)
            s.form.field(i).setText(kValues[i]);
        // Returns the preview, or nullptr when the click did not open one.
        PreviewWindow* preview = s.click();
        // Any report at all counts as failure, and the reports are logged so the test output shows
        // why.
        if (!s.boxes.reports().isEmpty()) {
            qWarning() << s.boxes.reports();
            return nullptr;
        }
        return preview;
    }

    // Writes the letterhead template as `name` into the user's configuration folder.
    static QString installTemplate(const TemporaryConfigHome& home, const QString& name)
    {
        const QString folder = home.path() + QStringLiteral("/brindlemark");
        QDir().mkpath(folder);
        // The flat XML is only an intermediate source: the office opens it and saves it again in
        // the format the name asks for.
        const QString source = folder + QStringLiteral("/letterhead.fodt");
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(kUserTemplate);
        f.close();
        const QString target = folder + QLatin1Char('/') + name;
        Word::Application app = Word::CreateObject(QStringLiteral("Word.Application"));
        Word::Document doc = app.Documents().Open(source);
        // A name ending in .odt gets OpenDocument, and any other name gets the Word 97 binary
        // format, so the two data rows test both template kinds.
        doc.SaveAs(target, name.endsWith(QLatin1String(".odt")) ? Word::wdFormatOpenDocumentText
                                                                : Word::wdFormatDocument97);
        doc.Close();
        app.quit();
        // Removing the source leaves the converted target as the only template in the folder.
        QFile::remove(source);
        return target;
    }

private slots:
    void initTestCase() { OfficeBackend::RegisterOfficeBackend(); }
    // Clears the hook after every test so the office-killing hook set in savesEachFormat cannot
    // reach a later test.
    void cleanup() { OfficeBackend::setCallHook(nullptr); }

    void cleanupTestCase() { OfficeBackend::ShutdownOfficeBackend(); }

    void userTemplateFillsEveryStory_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("template.odt") << "template.odt";
        QTest::addRow("template.doc") << "template.doc";
    }
    // The placeholders' case varies ([manager], [JOBTITLE]) and each one still maps to its field,
    // so matching must ignore case.
    void userTemplateFillsEveryStory()
    {
        QFETCH(QString, name);
        NoticeSession s;
        const QString userTemplate = installTemplate(s.home, name);
        QVERIFY(QFileInfo::exists(userTemplate));
        QVERIFY(makeNotice(s));

        // Read back through an independent reader: the OpenDocument XML of the notice.
        const QString odt = s.save(m_out.filePath(QStringLiteral("letterhead.odt")));
        const QString xml = xmlText(
            unzipped(odt, QStringLiteral("styles.xml")) + QLatin1Char('\n') + unzipped(odt, QStringLiteral("content.xml")));
        QVERIFY2(xml.contains(QStringLiteral("Acme Widgets Ltd - Ada Lovelace")), qPrintable(xml));
        // The absence of the built-in letterhead's logo text shows the user template replaced it
        // rather than being merged into it.
        QVERIFY(!xml.contains(QStringLiteral("YOUR LOGO")));
        // The last paragraph reads [JOBTITLE] [CurrentDate] [EmployeeID] [Consequences], so it
        // becomes the values of fields 6, 7, 8 and 5: "Analyst 10/24/2013 Zoë-1815 Dismissal".
        for (const char* piece : { "Footer Charles Babbage", "Body Engines & <Looms>", "Frame Late, \"twice\"",
                 "Footnote Be early", "Analyst 10/24/2013 Zoë-1815 Dismissal" })
            QVERIFY2(xml.contains(QString::fromUtf8(piece)), piece);
        // No value contains '[', so any bracket in the text must be an unreplaced placeholder.
        QVERIFY2(!xml.contains(QLatin1Char('[')), "a placeholder was left");
        s.back();

        // Without the file, the built-in template again; no restart needed.
        QVERIFY(QFile::remove(userTemplate));
        // The template is looked up again on each click, so the next notice already uses the
        // built-in one with its "Company Name" text.
        QVERIFY(s.click());
        QVERIFY(OfficeTest::documentText(s.preview()->noticeFile).contains(QStringLiteral("Company Name")));
        s.back();
        // After both notices are closed, no temporary file of the session may remain.
        QCOMPARE(s.tempFiles(), QStringList());
    }

    void unusableUserTemplate_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("line");
        // Each row names the expected "at line" position in the single report. The empty file and
        // the folder give the same position.
        QTest::addRow("corrupt") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 not a document", 30) << false << 110;
        QTest::addRow("empty") << QByteArray() << false << 102;
        QTest::addRow("a folder") << QByteArray() << true << 102;
    }
    void unusableUserTemplate()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, folder);
        QFETCH(int, line);
        NoticeSession s;
        const QString path = s.home.path() + QStringLiteral("/brindlemark/template.dot");
        // In the folder row the template path itself becomes a directory; otherwise only its
        // parent is created.
        QDir().mkpath(folder ? path : QFileInfo(path).path());
        if (!folder) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        MainWindow& form = s.start();
        // An unusable template must stop the click from opening any preview.
        QVERIFY(!s.click());
        const QStringList reports = s.boxes.reports();
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(path), qPrintable(reports[0]));
        QVERIFY2(reports[0].contains(QStringLiteral("at line %1").arg(line)), qPrintable(reports[0]));
        // The form stays open so the user can correct the template and try again.
        QVERIFY(form.isVisible());
        QCOMPARE(s.tempFiles(), QStringList());
    }

    // Each format checked by its content, with values that need escaping.
    void savesEachFormat()
    {
        NoticeSession s;
        PreviewWindow* preview = makeNotice(s);
        QVERIFY(preview);
        auto save = [&](const QString& name) { return s.save(m_out.filePath(name)); };

        // The upper-case extension shows the format is chosen from the extension regardless of
        // case.
        const QString pdf = save(QStringLiteral("notice.PDF"));
        QVERIFY(readFile(pdf).startsWith("%PDF-"));
        std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdf);
        QVERIFY(document);
        QString text;
        for (int i = 0; i < document->numPages(); ++i)
            text += document->page(i)->text(QRectF());
        // Page text has line breaks where lines wrap; turning them into spaces lets a value split
        // at a space still match.
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        for (const QString& v : kValues)
            QVERIFY2(text.contains(v), qPrintable(v + QStringLiteral(" in ") + text));

        const QString docx = save(QStringLiteral("notice.docx"));
        const QString docxXml = xmlText(unzipped(docx, QStringLiteral("word/document.xml")));
        const QString odt = save(QStringLiteral("notice.odt"));
        const QString odtXml = xmlText(unzipped(odt, QStringLiteral("content.xml")));
        for (const QString& v : kValues) {
            QVERIFY2(docxXml.contains(v), qPrintable(v + QStringLiteral(" in ") + docxXml));
            QVERIFY2(odtXml.contains(v), qPrintable(v));
        }
        const QString rtf = save(QStringLiteral("notice.rtf"));
        QVERIFY(readFile(rtf).startsWith("{\\rtf1"));
        // A .doc, or any other name, gets the notice's own bytes.
        const QString doc = save(QStringLiteral("notice.txt"));
        QCOMPARE(readFile(doc), readFile(preview->noticeFile));
        QCOMPARE(s.boxes.reports(), QStringList());
        // Each of the five saves above (PDF, DOCX, ODT, RTF, TXT) ends with its own "Done."
        // prompt.
        QCOMPARE(s.boxes.prompts().count(QStringLiteral("Done.")), 5);
        // Each save writes a hidden .brindlemark file first; none may remain after successful
        // saves.
        QCOMPARE(QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".brindlemark")),
            QStringList());

        // A conversion that fails leaves the file at the path as it was, and says no "Done.".
        s.boxes.clear();
        // The office dies while writing, leaving what an office leaves then beside the file.
        const QDir out(m_out.path());
        // The hook runs before each office call with the office's process id. On SaveAs it creates
        // the office's temporary file and a lock file for each hidden .brindlemark- file, then
        // kills the office outright.
        OfficeBackend::setCallHook([&](qint64 pid, const QString& member) {
            if (member != QLatin1String("SaveAs"))
                return;
            QStringList left { QStringLiteral("lu%1x1.tmp").arg(pid) };
            for (const QString& name : out.entryList({ QStringLiteral(".brindlemark-*") }, QDir::Files | QDir::Hidden))
                left << QStringLiteral(".~lock.%1#").arg(name);
            for (const QString& name : left) {
                QFile f(out.filePath(name));
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
            ::kill(pid_t(pid), SIGKILL);
        });
        // These snapshots let the checks below prove that the leftovers were removed and the
        // earlier PDF was not touched.
        const QStringList filesBefore = out.entryList(QDir::Files | QDir::Hidden);
        const QByteArray before = readFile(pdf);
        save(QStringLiteral("notice.PDF"));
        QCOMPARE(s.boxes.reports().size(), 1);
        const QString report = s.boxes.reports()[0];
        QVERIFY2(report.contains(QStringLiteral("at line 124")), qPrintable(report));
        // The report names the file the user chose, not the hidden one written first.
        QVERIFY2(report.startsWith(QStringLiteral("Cannot save ") + out.filePath(QStringLiteral("notice.PDF"))),
            qPrintable(report));
        QVERIFY2(!report.contains(QStringLiteral(".brindlemark-")), qPrintable(report));
        QVERIFY(!s.boxes.prompts().contains(QStringLiteral("Done.")));
        QCOMPARE(readFile(pdf), before);
        // An unchanged listing means the hidden file, the lock files and the temporary file were
        // all cleaned up after the crash.
        QCOMPARE(out.entryList(QDir::Files | QDir::Hidden), filesBefore);
        s.back();
    }

    // The command line runs the same fill: for the same values its .doc holds the window's text.
    void commandLineWritesTheWindowsText()
    {
        NoticeSession s;
        // The window's notice gives the reference text that the command-line output must match.
        QVERIFY(makeNotice(s));
        const QString windowText = OfficeTest::documentText(s.preview()->noticeFile);
        s.back();

        const QString target = m_out.filePath(QStringLiteral("command-line.doc"));
        QStringList args { QStringLiteral("fill"), QStringLiteral("--output"), target };
        // These names are in kValues order; each one is passed as --set name=value.
        const char* const names[] = { "EmployeeName", "Manager", "Department", "Infraction", "Improvement",
            "Consequences", "JobTitle", "CurrentDate", "EmployeeID" };
        for (int i = 0; i < MainWindow::FieldCount; ++i)
            args << QStringLiteral("--set") << QLatin1String(names[i]) + QLatin1Char('=') + kValues[i];
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("temp"));
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(BRINDLEMARK_EXE), args);
        // The wait is bounded at two minutes to allow the command line to start its own office.
        QVERIFY(cli.waitForFinished(120000));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        // Confirms the escaped value reached the window's text, so matching the comparison below
        // also covers escaping.
        QVERIFY(windowText.contains(QStringLiteral("Engines & <Looms>")));
        QCOMPARE(OfficeTest::documentText(target), windowText);
        QFile::remove(target);
    }
};

QTEST_MAIN(TestTemplatesAndFormats)
#include "TestTemplatesAndFormats.moc"
