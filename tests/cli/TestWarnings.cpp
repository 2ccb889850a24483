/*
 * Drives the command-line fill and register commands end to end and checks what ends up in the
 * written files. Each output format has its own reader that turns a filled notice into an ordered
 * list of ticked and unticked boxes. BoxesOf picks the reader by file suffix, so one expected list
 * serves doc, docx, odt and pdf alike. Letterhead builds a small Word package in memory for the
 * custom-template test. In that test, a first fill is registered so that a second fill with an
 * automatic level counts it as an earlier warning.
 */
#include "CliRun.h"
#include "OfficeTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <poppler-qt6.h>

#include <memory>

// The warning's level and offences in the notice: its check boxes in every format, read
// back by readers other than the office, and the warning's placeholders in a letterhead.
namespace {

using Boxes = QList<bool>;

// The built-in template's boxes in order: three levels, seven offences.
const Boxes kSecondTardinessSafety { false, true, false, true, false, false, false, true, false, false };

// A Word 97 file's check boxes: each form field's FFDATA in the Data stream (after its
// 68-byte header) starts with 0xFFFFFFFF and a word whose two low bits are the type
// (1: check box) and the next five the result (1: ticked).
Boxes DocBoxes(const QString& path)
{
    // Only the Data stream is searched, and the boxes come out in the order their records lie in
    // it.
    const QByteArray data = OfficeTest::oleStreams(path)[QStringLiteral("Data")];
    Boxes boxes;
    // Every byte offset is tried as a record start, so no record index is needed. The bound keeps
    // both bytes of the word at at+0x48 inside the data.
    for (int at = 0; at + 0x4A <= data.size(); ++at) {
        // A candidate needs the fixed two bytes at +4 and the four 0xFF bytes that end the 68-byte
        // header; anything else is skipped.
        if (data.mid(at + 4, 2) != QByteArray("\x44\x00", 2)
            || data.mid(at + 0x44, 4) != QByteArray(4, '\xFF'))
            continue;
        // Little-endian word after the marker. Example: bits 0x0005 gives type 5&3 = 1 and result
        // (5>>2)&31 = 1, a ticked box, while bits 0x0001 gives an unticked one.
        const int bits = uchar(data[at + 0x48]) | uchar(data[at + 0x49]) << 8;
        // Records of other field types add nothing, so the list holds check boxes only.
        if ((bits & 3) == 1)
            boxes << (((bits >> 2) & 31) == 1);
    }
    return boxes;
}

// Reads boxes from document.xml in document order. A box counts as ticked when w:checked appears
// bare or with value 1 or true; without w:checked it reads as unticked.
Boxes DocxBoxes(const QString& xml)
{
    Boxes boxes;
    // The non-greedy capture stops at each box's own closing tag instead of swallowing later
    // boxes. The dot does not cross line breaks, so each box's XML must sit on one line.
    const QRegularExpression box(QStringLiteral("<w:checkBox>(.*?)</w:checkBox>"));
    for (auto m = box.globalMatch(xml); m.hasNext();) {
        const QString inner = m.next().captured(1);
        boxes << (inner.contains(QLatin1String("<w:checked/>"))
            || inner.contains(QLatin1String("<w:checked w:val=\"1\"/>"))
            || inner.contains(QLatin1String("<w:checked w:val=\"true\"/>")));
    }
    return boxes;
}

// Check boxes are field:fieldmark elements of type FORMCHECKBOX, either with content or
// self-closed.
Boxes OdtBoxes(const QString& xml)
{
    Boxes boxes;
    // The self-closed alternative captures nothing, so an empty fieldmark reads as unticked.
    const QRegularExpression box(
        QStringLiteral("<field:fieldmark [^>]*FORMCHECKBOX\">(.*?)</field:fieldmark>|<field:fieldmark "
                       "[^>]*FORMCHECKBOX\"/>"));
    // A box is ticked only when its Checkbox_Checked parameter carries the value true.
    for (auto m = box.globalMatch(xml); m.hasNext();)
        boxes << m.next().captured(1).contains(QLatin1String("Checkbox_Checked\" field:value=\"true\""));
    return boxes;
}

// A PDF's boxes as they look: the dark pixels in the square left of each caption (Poppler
// finds the captions' words); a tick adds half as many again at least.
Boxes PdfBoxes(const QString& path)
{
    // A file Poppler cannot open gives an empty list, which fails the comparison with the expected
    // boxes.
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc)
        return {};
    // Only the first page is looked at, so every box and caption must be on it.
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    // Poppler's text boxes are in points, 72 per inch, so each coordinate is scaled by dpi/72 to
    // reach pixels. At 150 dpi, a 14-point width covers about 29 pixels.
    constexpr double dpi = 150;
    // Grayscale lets a single threshold on qGray split pixels into dark and light.
    const QImage image = page->renderToImage(dpi, dpi).convertToFormat(QImage::Format_Grayscale8);
    // Captions in template order: three levels, then seven offences. Violation appears twice, and
    // nth picks the upper one (0) or the lower one (1) once matches are sorted by their top edge.
    const QList<QPair<QString, int>> captions { { "First", 0 }, { "Second", 0 }, { "Final", 0 },
        { "Tardiness/Leaving", 0 }, { "Absenteeism", 0 }, { "Violation", 0 }, { "Substandard", 0 },
        { "Violation", 1 }, { "Rudeness", 0 }, { "Other:", 0 } };
    QList<QRectF> words;
    for (const auto& [text, nth] : captions) {
        QList<QRectF> found;
        // Words must match the caption exactly, so a caption is looked up by one distinctive word
        // of it.
        for (const auto& box : page->textList())
            if (box->text() == text)
                found << box->boundingBox();
        std::sort(
            found.begin(), found.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
        // A missing caption, or a missing second Violation, gives an empty list instead of reading
        // the wrong square.
        if (found.size() <= nth)
            return {};
        words << found[nth];
    }
    QList<int> dark;
    for (const QRectF& w : words) {
        // The square lies 16 points left of the word's left edge, is 14 points wide, and is as
        // tall as the word.
        const QRectF square(w.left() - 16, w.top(), 14, w.height());
        int n = 0;
        for (int y = int(square.top() * dpi / 72); y < int(square.bottom() * dpi / 72); ++y)
            for (int x = int(square.left() * dpi / 72); x < int(square.right() * dpi / 72); ++x)
                n += qGray(image.pixel(x, y)) < 240; // the tick is drawn in gray
        dark << n;
    }
    // Ticks are judged against the emptiest square, which is taken to be unticked. With least =
    // 40, only squares with more than 60 dark pixels count as ticked.
    const int least = *std::min_element(dark.begin(), dark.end());
    Boxes boxes;
    for (int n : dark)
        boxes << (n > least * 3 / 2);
    return boxes;
}

// Any suffix other than doc, docx or odt is read as a PDF.
Boxes BoxesOf(const QString& path)
{
    const QString format = QFileInfo(path).suffix();
    if (format == QLatin1String("doc"))
        return DocBoxes(path);
    if (format == QLatin1String("docx"))
        return DocxBoxes(OfficeTest::unzipped(path, QStringLiteral("word/document.xml")));
    if (format == QLatin1String("odt"))
        return OdtBoxes(OfficeTest::unzipped(path, QStringLiteral("content.xml")));
    return PdfBoxes(path);
}

// A Word letterhead (.docx) with [WarningLevel] in its header, [Offences] in its body,
// [EarlierWarnings] in a table, and three check boxes as Word writes them: a form field
// inside a bookmark of its name, its caption beside it.
QByteArray Letterhead()
{
    // Namespace declarations shared by the document and the header part; the r prefix is needed
    // for the header reference in sectPr.
    const QString w
        = QStringLiteral("xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"");
    // xml:space preserve keeps the leading space each caption gets.
    const auto run = [](const QString& text) {
        return QStringLiteral("<w:r><w:t xml:space=\"preserve\">%1</w:t></w:r>").arg(text);
    };
    // Counter captured by reference in box, so each bookmark gets a distinct id that pairs its
    // start with its end.
    int id = 0;
    const auto box = [&](const QString& name, const QString& caption) {
        ++id;
        return QStringLiteral(
                   "<w:bookmarkStart w:id=\"%1\" w:name=\"%2\"/><w:r><w:fldChar w:fldCharType=\"begin\">"
                   "<w:ffData><w:name w:val=\"%2\"/><w:enabled/><w:checkBox><w:sizeAuto/>"
                   "<w:default w:val=\"0\"/></w:checkBox></w:ffData></w:fldChar></w:r><w:r><w:instrText>"
                   " FORMCHECKBOX </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
                   "<w:bookmarkEnd w:id=\"%1\"/>")
                   .arg(id)
                   .arg(name)
            + run(QLatin1Char(' ') + caption) + QStringLiteral("<w:r><w:tab/></w:r>");
    };
    // Body order: the offences paragraph, one paragraph holding the three boxes, then a one-cell
    // table with the earlier-warnings placeholder. sectPr ties the header in through relationship
    // id head.
    const QString body
        = QStringLiteral("<w:p>%1</w:p><w:p>%2%3%4</w:p><w:tbl><w:tblGrid><w:gridCol w:w=\"6000\"/>"
                         "</w:tblGrid><w:tr><w:tc><w:p>%5</w:p></w:tc></w:tr></w:tbl><w:p/>"
                         "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"head\"/></w:sectPr>")
              .arg(run("Offences: [Offences]"), box("Tardiness", "Late"),
                  box("Check2", "Violation of Safety Rules"), box("Check3", "Signed in person"),
                  run("[EarlierWarnings]"));
    const QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    const QByteArray relations(
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    // The head id in document.xml.rels must match the r:id in sectPr, or the header part with
    // [WarningLevel] would not be linked. The content types declare both XML parts.
    return OfficeTest::zipArchive({
        { "[Content_Types].xml",
            xml
                + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                  "<Default Extension=\"rels\" "
                  "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                  "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                  "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                  "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                  "<Override PartName=\"/word/header1.xml\" ContentType=\"application/"
                  "vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/></Types>" },
        { "_rels/.rels",
            xml + relations
                + "<Relationship Id=\"doc\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                  "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>" },
        { "word/_rels/document.xml.rels",
            xml + relations
                + "<Relationship Id=\"head\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                  "relationships/header\" Target=\"header1.xml\"/></Relationships>" },
        { "word/document.xml",
            xml + QStringLiteral("<w:document %1><w:body>%2</w:body></w:document>").arg(w, body).toUtf8() },
        { "word/header1.xml",
            xml
                + QStringLiteral("<w:hdr %1><w:p>%2</w:p></w:hdr>")
                      .arg(w, run("Level: [WarningLevel]"))
                      .toUtf8() },
    });
}

} // namespace

class TestWarnings : public QObject
{
    Q_OBJECT

private slots:
    // Every test needs the office behind the command line, and REQUIRE_OFFICE is checked once
    // before any of them runs.
    void initTestCase() { REQUIRE_OFFICE(); }

    void boxesTicked_data()
    {
        QTest::addColumn<QString>("format");
        // One row per output format, all compared with the same expected list.
        for (const char* format : { "doc", "docx", "odt", "pdf" })
            QTest::addRow("%s", format) << QString::fromLatin1(format);
    }
    void boxesTicked()
    {
        QFETCH(QString, format);
        // Written beside the runner's tmp folder, with one name per format.
        const QString target = m_cli.tmp() + QStringLiteral("/../notice.") + format;
        // --no-register keeps this notice out of the register, and --force lets it replace a
        // notice left by an earlier row or run.
        const CliResult r
            = m_cli.run({ "fill", "--output", target, "--set", "EmployeeName=Ann Lee", "--level", "second",
                "--offence", "tardiness", "--offence", "safety", "--no-register", "--force" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Second level, tardiness and safety: indices 1, 3 and 7 of the ten boxes.
        QCOMPARE(BoxesOf(target), kSecondTardinessSafety);
    }

    // Without a level or offences, nothing is ticked: also after a notice of the same run
    // whose boxes were, made from the same template kept by the office.
    void keptTemplateUnticked()
    {
        const QString data = m_cli.tmp() + QStringLiteral("/../rows.csv");
        QFile f(data);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Two rows: the first with a level and two offences, the second with both left empty.
        f.write("EmployeeName,Level,Offences\nAnn,final,other rudeness\nBen,,\n");
        f.close();
        const QString out = m_cli.tmp() + QStringLiteral("/../rows");
        // --jobs 1 fills the rows one after another from the same kept template. That is the case
        // where ticks from the first notice could carry into the second.
        const CliResult r = m_cli.run(
            { "fill", "--data", data, "--output", out, "--format", "docx", "--jobs", "1", "--no-register" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Sorted by name, the first file is expected to hold the first row's notice.
        const QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 2);
        // final is index 2, rudeness 8 and other 9. The text names other before rudeness, yet the
        // boxes follow template order.
        QCOMPARE(BoxesOf(out + QLatin1Char('/') + files[0]),
            (Boxes { false, false, true, false, false, false, false, false, true, true }));
        // Empty level and offences leave all ten boxes unticked.
        QCOMPARE(BoxesOf(out + QLatin1Char('/') + files[1]), Boxes(10, false));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("named");
        // Each row gives one bad option and the message that must open standard error: the quoted
        // bad value, or the repeated option.
        QTest::addRow("level") << QStringList { "--level", "fourth" } << "\"fourth\" is not a warning level";
        QTest::addRow("offence") << QStringList { "--offence", "safety", "--offence", "lateness" }
                                 << "\"lateness\" is not an offence";
        QTest::addRow("level twice") << QStringList { "--level", "first", "--level", "final" }
                                     << "--level is given twice";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, named);
        const QString target = m_cli.tmp() + QStringLiteral("/../usage.doc");
        const CliResult r = m_cli.run(QStringList { "fill", "--output", target } + args);
        // Exit code 2 marks a usage error, unlike code 1, which markCommand expects for a mark the
        // register refuses.
        QCOMPARE(r.code, 2);
        // Standard error must begin with the program's prefix followed directly by the message.
        QVERIFY2(r.err.startsWith(QStringLiteral("brindlemark: ") + named), qPrintable(r.err));
        // A usage error is caught before any output file is written.
        QVERIFY(!QFileInfo::exists(target));
    }

    // [WarningLevel] in the header, [Offences] in the body, [EarlierWarnings] in a table;
    // the letterhead's own boxes found by name or by caption.
    void letterhead()
    {
        const QString folder = m_cli.tmp() + QStringLiteral("/..");
        // Registered, since --no-register is absent, so this first-level notice for E-7 counts as
        // one active warning when the letter is filled.
        const CliResult first = m_cli.run({ "fill", "--output", folder + "/first.doc", "--set",
            "EmployeeID=E-7", "--set", "Infraction=Late three times", "--level", "first" });
        QVERIFY2(first.code == 0, qPrintable(first.err));

        const QString letterhead = folder + QStringLiteral("/letterhead.docx");
        QFile f(letterhead);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Letterhead());
        f.close();

        const QString target = folder + QStringLiteral("/letter.docx");
        // --level auto takes the next level from the register. With one active notice for E-7,
        // that level is second.
        const CliResult r = m_cli.run({ "fill", "--output", target, "--template", letterhead, "--set",
            "EmployeeID=E-7", "--level", "auto", "--offence", "safety", "--offence", "tardiness" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QString headers;
        // The header text is gathered from three part names, so the check holds whichever name the
        // filled package uses.
        for (const char* part : { "word/header1.xml", "word/header2.xml", "word/header3.xml" })
            headers += OfficeTest::xmlText(OfficeTest::unzipped(target, QLatin1String(part)));
        QVERIFY2(headers.contains(QLatin1String("Level: Second Warning")), qPrintable(headers));
        const QString xml = OfficeTest::unzipped(target, QStringLiteral("word/document.xml"));
        const QString text = OfficeTest::xmlText(xml);
        // Offences appear in template order with their full captions, although they were given as
        // safety and then tardiness.
        QVERIFY2(text.contains(QLatin1String("Offences: Tardiness/Leaving Early, Violation of Safety Rules")),
            qPrintable(text));
        // EarlierWarnings lists the first notice: today's issue date, its level, and its
        // Infraction value.
        QVERIFY2(text.contains(QDate::currentDate().toString(Qt::ISODate)
                     + QStringLiteral(", First Warning: Late three times")),
            qPrintable(text));
        // The Tardiness box is found by its name and the Check2 box by its caption. The Check3 box
        // matches neither and stays unticked.
        QCOMPARE(DocxBoxes(xml), (Boxes { true, true, false }));
    }

    // register mark: each refusal one line, the chain verified after each; list shows it.
    void markCommand()
    {
        // A separate runner, so the list counts below see only this test's notice.
        CliRunner cli;
        const QString folder = cli.tmp() + QStringLiteral("/..");
        const CliResult made = cli.run({ "fill", "--output", folder + "/n.doc", "--set", "EmployeeID=E-9",
            "--level", "final", "--offence", "work" });
        QVERIFY2(made.code == 0, qPrintable(made.err));
        QFile scan(folder + QStringLiteral("/scan.pdf"));
        QVERIFY(scan.open(QIODevice::WriteOnly));
        // Stands in as a signed copy; its stored path is checked at the end.
        scan.write("%PDF-1.4 signed copy");
        scan.close();
        // Each step gives the arguments, the expected exit code and the start of standard error.
        // Order matters: the witnessed refusal records receipt, so the acknowledgement after it is
        // refused, and the appeal comes last.
        const struct
        {
            QStringList args;
            int code;
            const char* err; // the start of the one line on standard error
        } steps[] = {
            { { "1", "upheld" }, 1, "brindlemark: cannot mark: notice 1: upheld needs an appeal first" },
            { { "1", "refused" }, 2, "brindlemark register: refused needs --witness NAME" },
            { { "1", "signed" }, 2, "brindlemark register: \"signed\" is not a mark" },
            { { "1", "acknowledged", "--on", "2026-13-01" }, 2, "brindlemark register: --on needs a date" },
            { { "7", "appealed" }, 1, "brindlemark: cannot mark: the register holds no notice 7" },
            { { "1", "refused", "--witness", "Cara Diaz", "--copy", scan.fileName() }, 0, "" },
            { { "1", "acknowledged" }, 1,
                "brindlemark: cannot mark: notice 1: its receipt was already recorded" },
            { { "1", "appealed", "--on", "2026-06-02" }, 0, "" },
        };
        for (const auto& s : steps) {
            const CliResult r = cli.run(QStringList { "register", "mark" } + s.args);
            QCOMPARE(r.code, s.code);
            // An empty expected message means nothing may be printed. Any message may hold at most
            // two newlines.
            QVERIFY2((*s.err ? r.err.startsWith(QLatin1String(s.err)) : r.err.isEmpty())
                    && r.err.count(QLatin1Char('\n')) <= 2,
                qPrintable(s.args.join(' ') + QStringLiteral(": ") + r.err));
            // The chain is verified after every step, refused ones included, so a refused or
            // mistyped mark must leave the register intact.
            const CliResult verify = cli.run({ "register", "verify" });
            QVERIFY2(verify.code == 0, qPrintable(verify.out));
        }
        const CliResult json = cli.run({ "register", "list", "--active", "--format", "json" });
        QCOMPARE(json.code, 0);
        const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
        // Only the one notice is active, since marks are not notices.
        QCOMPARE(rows.size(), 1);
        const QJsonObject notice = rows[0].toObject();
        QCOMPARE(notice.value("status").toString(), QStringLiteral("appealed"));
        QCOMPARE(notice.value("level").toString(), QStringLiteral("final"));
        QCOMPARE(notice.value("offences").toString(), QStringLiteral("work"));
        // A final-level notice is expected to expire twelve months after today's issue.
        QCOMPARE(notice.value("expiry").toString(), QDate::currentDate().addMonths(12).toString(Qt::ISODate));
        const CliResult all = cli.run({ "register", "list", "--format", "json" });
        // The notice row plus the refusal and appeal marks; the five refused steps added nothing.
        QCOMPARE(QJsonDocument::fromJson(all.out.toUtf8()).array().size(), 3); // the notice and its two marks
        // Row 1 is expected to be the refusal mark, which carries the stored copy's path.
        const QString copy
            = QJsonDocument::fromJson(all.out.toUtf8()).array()[1].toObject().value("copy").toString();
        QVERIFY2(QFile::exists(copy) && (QFile::permissions(copy) & 0x0077) == 0, qPrintable(copy));
    }

private:
    // Shared by every test except markCommand; outputs go to the parent of its tmp() folder.
    CliRunner m_cli;
};

QTEST_GUILESS_MAIN(TestWarnings)
#include "TestWarnings.moc"
