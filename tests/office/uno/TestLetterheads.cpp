// Letterheads as people make them: every kind of story in Word 97, Word and OpenDocument
// files, each placeholder replaced, no report, within the time bound.

#include "OfficeTest.h"
#include "WordPackage.h"
#include "office/OfficeBackend.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A small picture as the office reads it inline.
QString pictureFrame(const QString& name, const QString& anchor)
{
    // Renders a 40x20 dark blue PNG and embeds it base64 in office:binary-data, so the picture
    // needs no file or link; anchor sets how it sits, e.g. "as-char" puts it inside a line of
    // text.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral(
        "<draw:frame draw:name=\"%1\" text:anchor-type=\"%2\" svg:width=\"0.8in\" svg:height=\"0.4in\">"
        "<draw:image><office:binary-data>%3</office:binary-data></draw:image></draw:frame>")
        .arg(name, anchor, QString::fromLatin1(png.toBase64()));
}

// A drawing rectangle holding one paragraph, 3in across and 0.5in down: a story that lives in a
// shape rather than in a text frame.
QString textShape(const QString& text)
{
    return QStringLiteral(
        "<draw:rect text:anchor-type=\"paragraph\" svg:width=\"3in\" svg:height=\"1in\" svg:x=\"3in\""
        " svg:y=\"0.5in\"><text:p>%1</text:p></draw:rect>")
        .arg(text);
}

// A draw:frame with a text box, placed 2in down, below where textShape puts its rectangle; the
// "box" style name is passed as it stands.
QString textFrame(const QString& name, const QString& text)
{
    return QStringLiteral(
        "<draw:frame draw:style-name=\"box\" draw:name=\"%1\" text:anchor-type=\"paragraph\""
        " svg:width=\"3in\" svg:height=\"1in\" svg:x=\"3in\" svg:y=\"2in\"><draw:text-box>"
        "<text:p>%2</text:p></draw:text-box></draw:frame>")
        .arg(name, text);
}

// The text goes in unescaped, so callers pass markup as well as words, as the structures below do.
QString p(const QString& text)
{
    return QStringLiteral("<text:p>%1</text:p>").arg(text);
}

// Where each placeholder stands in a structure, for the message of a failure.
struct Structure
{
    // The defaults let a case give only a header/footer and a body; styles and masterPages reach
    // OfficeTest::flatOdt as its third and fourth arguments in letterhead.
    Structure(QString hf = {}, QString b = {}, QString st = {}, QString masters = {})
        : headerFooter(std::move(hf))
        , body(std::move(b))
        , styles(std::move(st))
        , masterPages(std::move(masters))
    {
    }
    // Header and footer elements, passed as flatOdt's first argument; empty in the notes case,
    // which has none.
    QString headerFooter;
    QString body;
    QString styles; // more automatic styles
    QString masterPages; // more page styles
};

// Every entry holds each of the nine bracketed placeholders at least once, spread over different
// stories, so a placeholder left in a notice shows which kind of story the fill missed. The list
// is rebuilt on each call and looked up by its row name.
std::vector<std::pair<QString, Structure>> structures()
{
    std::vector<std::pair<QString, Structure>> out;
    // header-first and footer-first give page one its own header and footer, so four placeholders
    // lie only in first-page or only in later-page stories.
    out.push_back({ QStringLiteral("first-page header"),
        { QStringLiteral("<style:header>%1</style:header><style:header-first>%2</style:header-first>"
                         "<style:footer>%3</style:footer><style:footer-first>%4</style:footer-first>")
                .arg(p("Later [EmployeeName]"), p("First [Manager]"), p("Later foot [Department]"),
                    p("First foot [Infraction]")),
            p("Body [Improvement] [Consequences] [JobTitle] [CurrentDate] [EmployeeID]") } });
    // header-left is the even-page header, so [Manager] and [Infraction] sit only in stories for
    // even pages; the body ends with a soft page break and a paragraph of the "break" style.
    out.push_back({ QStringLiteral("even and odd headers"),
        { QStringLiteral("<style:header>%1</style:header><style:header-left>%2</style:header-left>"
                         "<style:footer>%3</style:footer><style:footer-left>%4</style:footer-left>")
                .arg(p("Odd [EmployeeName]"), p("Even [Manager]"), p("Odd foot [Department]"),
                    p("Even foot [Infraction]")),
            p("Body [Improvement] [Consequences] [JobTitle] [CurrentDate] [EmployeeID]")
                + QStringLiteral("<text:p><text:soft-page-break/></text:p>")
                + QStringLiteral("<text:p text:style-name=\"break\">Second page</text:p>") } });
    // The logo is anchored as-char inside the same header paragraph as [EmployeeName], so a
    // picture and a placeholder share one line.
    out.push_back({ QStringLiteral("picture in the header"),
        { QStringLiteral("<style:header><text:p>%1 Logo [EmployeeName]</text:p></style:header>"
                         "<style:footer>%2</style:footer>")
                .arg(pictureFrame(QStringLiteral("Logo"), QStringLiteral("as-char")), p("Foot [Manager]")),
            p("Body [Department] [Infraction] [Improvement] [Consequences] [JobTitle] [CurrentDate] "
              "[EmployeeID]") } });
    // One body paragraph holds a picture, a drawing shape and a text frame; the shape and the
    // frame each carry a placeholder, and the remaining tags sit in a plain paragraph after it.
    out.push_back({ QStringLiteral("shapes"),
        { QStringLiteral("<style:header>%1</style:header>").arg(p("Head [EmployeeName]")),
            QStringLiteral("<text:p>Body [Manager] %1 %2 %3</text:p>")
                    .arg(pictureFrame(QStringLiteral("Photo"), QStringLiteral("paragraph")),
                        textShape(QStringLiteral("Shape [Department]")),
                        textFrame(QStringLiteral("Box"), QStringLiteral("Frame [Infraction]")))
                + p("[Improvement] [Consequences] [JobTitle] [CurrentDate] [EmployeeID]") } });
    // The header is switched on but holds one empty paragraph: a story with no text at all to
    // search.
    out.push_back({ QStringLiteral("header on but empty"),
        { QStringLiteral("<style:header><text:p/></style:header><style:footer>%1</style:footer>")
                .arg(p("Foot [EmployeeName]")),
            p("Body [Manager] [Department] [Infraction] [Improvement] [Consequences] [JobTitle] "
              "[CurrentDate] "
              "[EmployeeID]") } });
    // No header or footer; placeholders sit in a footnote body, an endnote body and an annotation,
    // all inside one paragraph.
    out.push_back({ QStringLiteral("notes and comments"),
        { QString(),
            QStringLiteral(
                "<text:p>Body [EmployeeName]<text:note text:id=\"n1\" text:note-class=\"footnote\">"
                "<text:note-citation>1</text:note-citation><text:note-body>%1</text:note-body></text:note>"
                "<text:note text:id=\"n2\" "
                "text:note-class=\"endnote\"><text:note-citation>i</text:note-citation>"
                "<text:note-body>%2</text:note-body></text:note>"
                "<office:annotation><dc:creator>HR</dc:creator>%3</office:annotation></text:p>")
                    .arg(p("Foot note [Manager]"), p("End note [Department]"), p("Comment [Infraction]"))
                + p("[Improvement] [Consequences] [JobTitle] [CurrentDate] [EmployeeID]") } });
    // Placeholders next to page-number and date fields, inside a link, and broken apart:
    // [Infraction] is split by a bold span and [Improvement] by a bookmark, so neither tag exists
    // within a single text portion.
    out.push_back({ QStringLiteral("fields and split placeholders"),
        { QStringLiteral(
              "<style:footer><text:p>Page <text:page-number text:select-page=\"current\">1</text:page-number>"
              " [EmployeeName]</text:p></style:footer>"),
            QStringLiteral(
                "<text:p>Date <text:date>2024-01-01</text:date> [Manager]</text:p>"
                "<text:p><text:a xlink:href=\"mailto:hr@example.com\">[Department]</text:a></text:p>"
                "<text:p>[Infr<text:span text:style-name=\"bold\">action</text:span>]</text:p>"
                "<text:p>[Impro<text:bookmark text:name=\"mark\"/>vement]</text:p>")
                + p("[Consequences] [JobTitle] [CurrentDate] [EmployeeID]") } });
    // Both header kinds hold a picture and a text container: the later header a paragraph-anchored
    // picture and a shape, the first header a char-anchored picture and a frame.
    out.push_back({ QStringLiteral("shapes in first-page and later headers"),
        { QStringLiteral("<style:header><text:p>%1 %2 Later [EmployeeName]</text:p></style:header>"
                         "<style:header-first><text:p>%3 %4 First [Manager]</text:p></style:header-first>"
                         "<style:footer>%5 %6</style:footer>")
                .arg(pictureFrame(QStringLiteral("Logo"), QStringLiteral("paragraph")),
                    textShape(QStringLiteral("Head shape [Department]")),
                    pictureFrame(QStringLiteral("Logo1"), QStringLiteral("char")),
                    textFrame(QStringLiteral("HeadBox"), QStringLiteral("Head frame [Infraction]")),
                    p("Foot [Improvement]"), p("and [Consequences]")),
            p("Body [JobTitle] [CurrentDate] [EmployeeID]") } });
    // Three sections, each on a page style of its own with its own header and footer.
    const QString section = QStringLiteral(
        "<style:master-page style:name=\"%1\" style:page-layout-name=\"page\">"
        "<style:header>%2</style:header><style:footer>%3</style:footer></style:master-page>");
    // P2 and P3 carry style:master-page-name, so their paragraphs start the Second and Third page
    // styles from masterPages; [Improvement] and [EmployeeID] live in Second's header and footer,
    // [Consequences] in Third's header.
    out.push_back({ QStringLiteral("three sections"),
        { QStringLiteral("<style:header>%1</style:header>").arg(p("Section one [EmployeeName]")),
            p("One [Manager]") + QStringLiteral("<text:p text:style-name=\"P2\">Two [Department]</text:p>")
                + QStringLiteral(
                    "<text:p text:style-name=\"P3\">Three [Infraction] [JobTitle] [CurrentDate]</text:p>"),
            QStringLiteral("<style:style style:name=\"P2\" style:family=\"paragraph\" "
                           "style:master-page-name=\"Second\"/>"
                           "<style:style style:name=\"P3\" style:family=\"paragraph\" "
                           "style:master-page-name=\"Third\"/>"),
            section.arg(QStringLiteral("Second"), p("Section two [Improvement]"), p("Foot two [EmployeeID]"))
                + section.arg(
                    QStringLiteral("Third"), p("Section three [Consequences]"), p("Foot three")) } });
    // The header, first header and footer each hold only a one-cell table, and the body's frame
    // holds a table in its text box, so those placeholders stand in table cells.
    out.push_back({ QStringLiteral("tables alone in headers and boxes"),
        { QStringLiteral("<style:header>%1</style:header><style:header-first>%2</"
                         "style:header-first><style:footer>%3</style:footer>")
                .arg(OfficeTest::oneCellTable(
                         QStringLiteral("H1"), QStringLiteral("Head cell [EmployeeName]")),
                    OfficeTest::oneCellTable(QStringLiteral("H2"), QStringLiteral("First cell [Manager]")),
                    OfficeTest::oneCellTable(QStringLiteral("F1"), QStringLiteral("Foot cell [Department]"))),
            QStringLiteral("<text:p>Body <draw:frame draw:style-name=\"box\" draw:name=\"TBox\" "
                           "text:anchor-type=\"paragraph\""
                           " svg:width=\"3in\" "
                           "svg:height=\"1in\"><draw:text-box>%1</draw:text-box></draw:frame></text:p>")
                    .arg(OfficeTest::oneCellTable(
                        QStringLiteral("B1"), QStringLiteral("Box cell [Infraction]")))
                + p("[Improvement] [Consequences] [JobTitle] [CurrentDate] [EmployeeID]") } });
    return out;
}

// ---- Word files as Word writes them -------------------------------------------------

using WordPackage::inlinePicture;
using WordPackage::para;
using WordPackage::run;
using WordPackage::WordFile;
using WordPackage::wordPackage;

// A placeholder split into three runs of different formatting, with a bookmark and the
// proofing marks Word puts around a word it does not know.
QString splitPlaceholder(const QString& tag, int mark)
{
    // Strips the brackets and halves the name: for [EmployeeName] inner is "EmployeeName" (12
    // characters), half is 6, giving runs "[Employ", bold "eeName" and italic "]". mark is both
    // the bookmark id and its name suffix, so the calls below pass distinct values (1, 5, 7).
    const QString inner = tag.mid(1, tag.size() - 2);
    const int half = int(inner.size() / 2);
    return run(QLatin1Char('[') + inner.left(half))
        + QStringLiteral("<w:bookmarkStart w:id=\"%1\" w:name=\"_mark%1\"/>").arg(mark)
        + QStringLiteral("<w:proofErr w:type=\"spellStart\"/>")
        + run(inner.mid(half), QStringLiteral("<w:b/>"))
        + QStringLiteral("<w:proofErr w:type=\"spellEnd\"/><w:bookmarkEnd w:id=\"%1\"/>").arg(mark)
        + run(QStringLiteral("]"), QStringLiteral("<w:i/>"));
}

// The first run holds a DrawingML text box with a VML fallback, both carrying drawingText; the
// second run holds a VML-only box carrying vmlText. A reader taking the Choice and one taking the
// Fallback both meet the first placeholder, while the second is reachable only through VML.
QString textBoxes(const QString& drawingText, const QString& vmlText)
{
    const QString content = QStringLiteral("<w:txbxContent>%1</w:txbxContent>");
    // QString::arg replaces every %1, so the same txbxContent fills both the wps:txbx of the
    // Choice and the v:textbox of the Fallback.
    return QStringLiteral(
        "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor distT=\"0\" distB=\"0\" "
        "distL=\"114300\""
        " distR=\"114300\" simplePos=\"0\" relativeHeight=\"251659264\" behindDoc=\"0\" locked=\"0\" "
        "layoutInCell=\"1\""
        " allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH "
        "relativeFrom=\"column\"><wp:posOffset>3000000"
        "</wp:posOffset></wp:positionH><wp:positionV "
        "relativeFrom=\"paragraph\"><wp:posOffset>100000</wp:posOffset>"
        "</wp:positionV><wp:extent cx=\"2000000\" cy=\"600000\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" "
        "b=\"0\"/>"
        "<wp:wrapSquare wrapText=\"bothSides\"/><wp:docPr id=\"1\" name=\"Text Box "
        "1\"/><wp:cNvGraphicFramePr/><a:graphic>"
        "<a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
        "<wps:cNvSpPr txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"2000000\" "
        "cy=\"600000\"/>"
        "</a:xfrm><a:prstGeom "
        "prst=\"rect\"><a:avLst/></a:prstGeom></wps:spPr><wps:txbx>%1</wps:txbx><wps:bodyPr rot=\"0\""
        " vert=\"horz\" wrap=\"square\" "
        "anchor=\"t\"/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
        "</mc:Choice><mc:Fallback><w:pict><v:shape id=\"Text Box 1\" o:spid=\"_x0000_s1026\" "
        "type=\"#_x0000_t202\""
        " style=\"position:absolute;margin-left:236pt;margin-top:8pt;width:157pt;height:47pt;z-index:"
        "251659264\">"
        "<v:textbox>%1</v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>"
        "<w:r><w:pict><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
        "path=\"m,l,21600r21600,l21600,xe\">"
        "<v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>"
        "<v:shape id=\"Box2\" o:spid=\"_x0000_s1027\" type=\"#_x0000_t202\""
        " style=\"position:absolute;margin-left:0;margin-top:60pt;width:150pt;height:40pt;z-index:"
        "251660288\">"
        "<v:textbox>%2</v:textbox></v:shape></w:pict></w:r>")
        .arg(content.arg(para(run(drawingText))), content.arg(para(run(vmlText))));
}

// Two Word packages built by WordPackage::wordPackage: one section mixing every kind of story, and
// three sections each with their own headers and footers. wordFiles rebuilds the list and picks an
// entry by its name.
std::vector<std::pair<QString, WordFile>> wordCorpus()
{
    std::vector<std::pair<QString, WordFile>> out;
    WordFile every;
    // Body placeholders hide in a split run, an inline and a block content control, a tracked
    // insertion next to a deletion, a hyperlink beside a DATE field, and two text boxes; one
    // paragraph also carries footnote, endnote and comment references.
    every.body = para(run(QStringLiteral("To ")) + splitPlaceholder(QStringLiteral("[EmployeeName]"), 1)
                     + run(QStringLiteral(" from "))
                     + QStringLiteral("<w:sdt><w:sdtPr><w:alias w:val=\"Manager\"/><w:id w:val=\"101\"/>"
                                      "</w:sdtPr><w:sdtContent>%1</w:sdtContent></w:sdt>")
                           .arg(run(QStringLiteral("[Manager]"))))
        + QStringLiteral(
            "<w:sdt><w:sdtPr><w:id w:val=\"102\"/></w:sdtPr><w:sdtContent>%1</w:sdtContent></w:sdt>")
              .arg(para(run(QStringLiteral("Block control [Department]"))))
        + para(QStringLiteral(
            "<w:ins w:id=\"201\" w:author=\"HR\" w:date=\"2024-01-01T00:00:00Z\">%1</w:ins>"
            "<w:del w:id=\"202\" w:author=\"HR\" w:date=\"2024-01-01T00:00:00Z\"><w:r><w:delText>old words"
            "</w:delText></w:r></w:del>")
                   .arg(run(QStringLiteral("Inserted [Infraction]"))))
        + para(QStringLiteral("<w:hyperlink r:id=\"rIdLink\">%1</w:hyperlink>")
                   .arg(run(QStringLiteral("[Improvement]"), QStringLiteral("<w:u w:val=\"single\"/>")))
            + run(QStringLiteral(" on "))
            + QStringLiteral("<w:fldSimple w:instr=\" DATE \\@ &quot;M/d/yyyy&quot; \">%1</w:fldSimple>")
                  .arg(run(QStringLiteral("1/1/2024")))
            + run(QStringLiteral(" [CurrentDate]")))
        + para(run(QStringLiteral("Noted"))
            + QStringLiteral(
                "<w:r><w:footnoteReference w:id=\"1\"/></w:r><w:r><w:endnoteReference w:id=\"1\"/></w:r>")
            + QStringLiteral("<w:commentRangeStart w:id=\"0\"/>") + run(QStringLiteral("remark"))
            + QStringLiteral("<w:commentRangeEnd w:id=\"0\"/>"
                             "<w:r><w:commentReference w:id=\"0\"/></w:r>"))
        + para(run(QStringLiteral("Boxes"))
            + textBoxes(
                QStringLiteral("DrawingML box [Consequences]"), QStringLiteral("VML box [JobTitle]")));
    // Stories beyond the body: [EmployeeName] and [Manager] appear again here, so a notice passes
    // only if these stories are filled as well.
    every.footnote = run(QStringLiteral(" Foot note [EmployeeID]"));
    every.endnote = run(QStringLiteral(" End note [EmployeeName]"));
    every.comment = run(QStringLiteral("Comment [Manager]"));
    every.titlePage = true;
    every.evenAndOdd = true;
    // Each part is its kind, its type and its content; the first header mixes an inline picture
    // with [Department], and the even footer is one empty paragraph with nothing to replace.
    every.parts = { { QStringLiteral("header"), QStringLiteral("first"),
                        para(inlinePicture() + run(QStringLiteral(" First [Department]"))) },
        { QStringLiteral("header"), QStringLiteral("default"),
            para(run(QStringLiteral("Odd ")) + splitPlaceholder(QStringLiteral("[EmployeeName]"), 5)) },
        { QStringLiteral("header"), QStringLiteral("even"), para(run(QStringLiteral("Even [EmployeeID]"))) },
        { QStringLiteral("footer"), QStringLiteral("default"),
            para(run(QStringLiteral("Page "))
                + QStringLiteral("<w:fldSimple w:instr=\" PAGE \">%1</w:fldSimple>")
                      .arg(run(QStringLiteral("1")))
                + run(QStringLiteral(" [JobTitle]"))) },
        { QStringLiteral("footer"), QStringLiteral("even"), para(QString()) } };
    out.push_back({ QStringLiteral("every kind of story"), every });

    WordFile sections;
    // The last value of each part below runs from 0 to 2, one per section; the body's comments
    // mark where sections 0 and 1 end.
    sections.sections = 3;
    sections.body = para(run(QStringLiteral("One [EmployeeName]"))) + QStringLiteral("<!--section 0-->")
        + para(run(QStringLiteral("Two [Manager]"))) + QStringLiteral("<!--section 1-->")
        + para(
            run(QStringLiteral("Three [Department] [Infraction] [Improvement] [Consequences] [JobTitle]")));
    sections.titlePage = true;
    // Section 0's first header is only a picture and section 1's is an empty paragraph, so those
    // first-page stories hold no placeholder, while section 2's first header repeats [EmployeeID].
    sections.parts = { { QStringLiteral("header"), QStringLiteral("default"),
                           para(run(QStringLiteral("Section one [JobTitle]"))), 0 },
        { QStringLiteral("header"), QStringLiteral("first"), para(inlinePicture()), 0 },
        { QStringLiteral("header"), QStringLiteral("default"),
            para(run(QStringLiteral("Section two ")) + splitPlaceholder(QStringLiteral("[CurrentDate]"), 7)),
            1 },
        { QStringLiteral("header"), QStringLiteral("first"), para(QString()), 1 },
        { QStringLiteral("footer"), QStringLiteral("default"),
            para(run(QStringLiteral("Section three [EmployeeID]"))), 2 },
        { QStringLiteral("header"), QStringLiteral("first"),
            para(run(QStringLiteral("Third first [EmployeeID]"))), 2 } };
    out.push_back({ QStringLiteral("three sections"), sections });
    return out;
}

// A web server of the test's own on the loopback: it answers every request with a small
// picture and counts the connections it gets.
class PictureServer
{
public:
    PictureServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_socket, 16) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        m_thread = std::thread([this] { serve(); });
    }
    // m_stop is set first; shutdown and close make the blocking accept fail, so serve returns and
    // join does not hang.
    ~PictureServer()
    {
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        if (m_thread.joinable())
            m_thread.join();
    }
    // The name becomes the request path; every path gets the same picture, so names only tell the
    // header's link from the body's.
    QString url(const QString& name) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(name);
    }
    // Counts accepted connections, not parsed requests: a connection that sends nothing counts as
    // well.
    int requests() const { return m_requests; }

private:
    // Answers each connection with one HTTP/1.0 200 carrying the PNG whatever was asked, after at
    // most one recv of up to 4096 bytes, then closes it. A failing accept, as after shutdown, ends
    // the loop; MSG_NOSIGNAL keeps a client that hung up from raising SIGPIPE.
    void serve()
    {
        while (!m_stop) {
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                return;
            // Counted before the request is read, so a client that connects and hangs up is still
            // seen.
            ++m_requests;
            char request[4096];
            (void)::recv(client, request, sizeof request, 0);
            const QByteArray answer = "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                + QByteArray::number(m_png.size()) + "\r\nConnection: close\r\n\r\n" + m_png;
            (void)::send(client, answer.constData(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int m_socket = -1;
    quint16 m_port = 0;
    QByteArray m_png;
    // m_requests is written by the server thread and read by the test; m_stop is written by the
    // destructor and read by the loop.
    std::atomic<int> m_requests { 0 };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

} // namespace

// Drives the office through OfficeTest::Offices: letterhead writes each test template through the
// office, and checkNotice fills it and checks the notice; the test cases run inside
// OfficeTest::guard.
class TestLetterheads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void everyStory_data();
    void everyStory();
    void wordFiles_data();
    void wordFiles();
    void drawingShapeNotices();
    void nameOnEveryPage_data();
    void nameOnEveryPage();
    void picturesHaveNoText();
    void wrongFiles_data();
    void wrongFiles();
    void nothingLeavesTheMachine_data();
    void nothingLeavesTheMachine();
    void macrosDoNotRideAlong();

private:
    // Fills `file` and checks the notice: every placeholder replaced, no report, in time.
    // `kept`: how many placeholders the template must hold at least.
    void checkNotice(const QString& file, int kept = 1);
    // The structure as `format` ("odt", "doc", "docx"), written by the office from OpenDocument.
    QString letterhead(const QString& name, const Structure& s, const QString& format);

    // m_dir holds the templates, their converted copies and the notices' other formats; m_temp is
    // handed to the offices through the "temp" variable.
    QTemporaryDir m_dir;
    QTemporaryDir m_temp;
    // Makes a Word::Application per conversion and runs each fill.
    OfficeTest::Offices m_office;
};

void TestLetterheads::initTestCase()
{
    REQUIRE_OFFICE();
    // Set before the backend is registered, so the variable is already in place when the backend
    // starts.
    qputenv("temp", QFile::encodeName(m_temp.path()));
    OfficeBackend::RegisterOfficeBackend();
}

void TestLetterheads::cleanupTestCase()
{
    OfficeBackend::ShutdownOfficeBackend();
}

// Writes the structure as flat OpenDocument named after the row with spaces as dashes, e.g. "three
// sections" gives three-sections.fodt, then has the office save it as .doc, .docx or, for any
// other format, OpenDocument. Returns an empty path when the source cannot be written.
QString TestLetterheads::letterhead(const QString& name, const Structure& s, const QString& format)
{
    QString base = name;
    base.replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString source = m_dir.filePath(base + QStringLiteral(".fodt"));
    QFile f(source);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(OfficeTest::flatOdt(s.headerFooter, s.body, s.styles, s.masterPages));
    f.close();
    const QString target = m_dir.filePath(base + QLatin1Char('.') + format);
    // Only "doc" and "docx" are told apart; "odt" and anything else become OpenDocument text.
    const int kind = format == QLatin1String("doc") ? Word::wdFormatDocument97
        : format == QLatin1String("docx")           ? Word::wdFormatXMLDocument
                                                    : Word::wdFormatOpenDocumentText;
    // Each conversion opens and quits its own application, so no document stays open between rows.
    Word::Application app = m_office.create();
    Word::Document document = app.Documents().Open(source);
    document.SaveAs(target, kind);
    document.Close();
    app.quit();
    return target;
}

// Ten structures in three formats give thirty rows, named like "shapes, docx".
void TestLetterheads::everyStory_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");
    for (const auto& [name, s] : structures())
        for (const char* format : { "doc", "docx", "odt" })
            QTest::addRow("%s, %s", qPrintable(name), format) << name << QString::fromLatin1(format);
}

void TestLetterheads::everyStory()
{
    OfficeTest::guard([&] {
        QFETCH(QString, name);
        QFETCH(QString, format);
        Structure s;
        // A match by name; with duplicate names the last one would win, so structure names stay
        // unique.
        for (const auto& [n, st] : structures())
            if (n == name)
                s = st;
        // least stays at its default of 1: a story the office drops while writing its own template
        // is not counted against it.
        checkNotice(letterhead(name, s, format));
    });
}

// The two Word packages in two formats give four rows.
void TestLetterheads::wordFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");
    for (const auto& [name, w] : wordCorpus())
        for (const char* format : { "docx", "doc" })
            QTest::addRow("%s, %s", qPrintable(name), format) << name << QString::fromLatin1(format);
}

// Word files as Word writes them, and the Word 97 files the office makes of them.
void TestLetterheads::wordFiles()
{
    OfficeTest::guard([&] {
        QFETCH(QString, name);
        QFETCH(QString, format);
        WordFile w;
        for (const auto& [n, file] : wordCorpus())
            if (n == name)
                w = file;
        QString base = name;
        base.replace(QLatin1Char(' '), QLatin1Char('-'));
        // The package is written as it stands, without passing through the office first.
        const QString docx = m_dir.filePath(base + QStringLiteral("-word.docx"));
        QFile f(docx);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(wordPackage(w));
        f.close();
        QString file = docx;
        // For the doc row the office itself converts the Word package to Word 97, and that file
        // becomes the template.
        if (format == QLatin1String("doc")) {
            file = m_dir.filePath(base + QStringLiteral("-word.doc"));
            Word::Application app = m_office.create();
            Word::Document document = app.Documents().Open(docx);
            document.SaveAs(file);
            document.Close();
            app.quit();
        }
        // least is the full tag count: every placeholder of a Word file must still be there after
        // the office reads it.
        checkNotice(file, OfficeTest::tags().size());
    });
}

// Opens the template in a fresh office, timing the Open alone, and saves a Word 97 copy beside it;
// a tag found in that copy counts as held. Then it fills with value0, value1, … in tag order and
// needs no report, no tag left, each held tag's value present and a fill shorter than the open
// time plus 5000 ms: opening in 1800 ms allows up to 6799 ms.
void TestLetterheads::checkNotice(const QString& file, int least)
{
    // What the office keeps of the template in a Word 97 file of its own making: a story
    // that does not survive that is no placeholder of the notice's.
    const QString kept = file + QStringLiteral(".kept.doc");
    qint64 openTime = 0;
    {
        Word::Application app = m_office.create();
        QElapsedTimer opening;
        opening.start();
        Word::Document document = app.Documents().Open(file);
        // Read before SaveAs, so the time of the copy itself does not raise the bound.
        openTime = opening.elapsed();
        document.SaveAs(kept);
        document.Close();
        app.quit();
    }
    QStringList values;
    QStringList held;
    for (int i = 0; i < OfficeTest::tags().size(); ++i) {
        values << QStringLiteral("value%1").arg(i);
        if (OfficeTest::wordTextContains(kept, OfficeTest::tags()[i]))
            held << OfficeTest::tags()[i];
    }
    // The failure message lists the tags the copy held.
    QVERIFY2(held.size() >= least, qPrintable(held.join(QLatin1Char(' '))));
    QElapsedTimer timer;
    timer.start();
    // Only the fill is timed, not the copy made above.
    const OfficeTest::Fill fill = m_office.fill(file, values);
    const qint64 took = timer.elapsed();
    QVERIFY2(fill.reports.isEmpty(), qPrintable(fill.reports.join(QLatin1Char('\n'))));
    // The Word file's text holds every story: main text, notes, headers, comments, boxes.
    const QString text = OfficeTest::catdoc(fill.notice);
    // Every tag must be gone, held or not.
    for (const QString& tag : OfficeTest::tags())
        QVERIFY2(!OfficeTest::wordTextContains(fill.notice, tag), qPrintable(tag + QLatin1Char('\n') + text));
    // Only held tags need their value: a story the office loses on reading cannot carry a value.
    for (int i = 0; i < values.size(); ++i)
        if (OfficeTest::wordTextContains(kept, OfficeTest::tags()[i]))
            QVERIFY2(OfficeTest::wordTextContains(fill.notice, values[i]),
                qPrintable(values[i] + QLatin1Char('\n') + text));
    // The notice within 5 s beyond the office's time to open the template.
    qInfo("fill %lld ms, opening alone %lld ms", took, openTime);
    QVERIFY2(took < openTime + 5000, qPrintable(QStringLiteral("%1 ms, open %2 ms").arg(took).arg(openTime)));
}

// A drawing shape that holds text, beside a frame, a comment and a footnote: the office
// made of it now and then aborted.
void TestLetterheads::drawingShapeNotices()
{
    // Fills one Word 97 template NOTICES times (500 when unset or not positive), each round with
    // values of its own, e.g. "n3v2" for index 2 in round 3. A report or a fill that needed more
    // than one attempt both fail the test.
    OfficeTest::guard([&] {
        const Structure s { QStringLiteral("<style:header>%1</style:header>").arg(p("Head [EmployeeName]")),
            QStringLiteral("<text:p>Body [Manager] %1 "
                           "%2<office:annotation><dc:creator>HR</dc:creator>%3</office:annotation>"
                           "<text:note text:id=\"n1\" "
                           "text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
                           "<text:note-body>%4</text:note-body></text:note></text:p>")
                    .arg(textShape(QStringLiteral("Shape [Department] and [EmployeeID]")),
                        textFrame(QStringLiteral("Box"), QStringLiteral("Frame [Infraction]")),
                        p("Comment [Improvement]"), p("Note [Consequences]"))
                + p("[JobTitle] [CurrentDate]") };
        const QString file = letterhead(QStringLiteral("drawing shape"), s, QStringLiteral("doc"));
        const int count
            = qEnvironmentVariableIntValue("NOTICES") > 0 ? qEnvironmentVariableIntValue("NOTICES") : 500;
        int failed = 0;
        int again = 0; // notices made a second time: their first office died
        for (int n = 0; n < count; ++n) {
            QStringList values;
            for (int i = 0; i < OfficeTest::tags().size(); ++i)
                values << QStringLiteral("n%1v%2").arg(n).arg(i);
            const OfficeTest::Fill fill = m_office.fill(file, values);
            // A fill that worked only after its office died still counts here, though it has no
            // report.
            again += fill.attempts > 1;
            if (!fill.reports.isEmpty()) {
                ++failed;
                qWarning() << n << fill.reports;
                continue;
            }
            // Checks one value, index 2, in each notice; the notice is removed after a round that
            // worked, a failed round leaves nothing to remove.
            QVERIFY(OfficeTest::wordTextContains(fill.notice, values[2]));
            QFile::remove(fill.notice);
        }
        QCOMPARE(failed, 0);
        QCOMPARE(again, 0);
    });
}

void TestLetterheads::wrongFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QByteArray noise;
    // A fixed seed gives the same 20000 bytes on every run, so a failing row repeats.
    QRandomGenerator random(1931);
    while (noise.size() < 20000)
        noise += char(random.bounded(256));
    const QString notADocument = QLatin1String(Word::kNotADocument);
    // The same noise under four suffixes: the name's extension alone must not decide how the file
    // is read.
    for (const char* suffix : { "docx", "odt", "rtf", "doc" })
        QTest::addRow("random bytes named .%s", suffix)
            << QStringLiteral("template.%1").arg(QLatin1String(suffix)) << noise << notADocument;
    QTest::addRow("HTML page named .docx")
        << "template.docx"
        << QByteArray(
               "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n<body><h1>Not Found</h1>"
               "<p>The requested URL was not found. [EmployeeName]</p></body></html>\n")
        << notADocument;
    QTest::addRow("plain text named .odt")
        << "template.odt" << QByteArray("Dear [EmployeeName],\nyou were late.\n[Manager]\n") << notADocument;
    QTest::addRow("zip that is no document")
        << "template.docx"
        << OfficeTest::zipArchive({ { QStringLiteral("readme.txt"), QByteArray("[EmployeeName]\n") },
               { QStringLiteral("data.xml"), QByteArray("<?xml version=\"1.0\"?><a>[Manager]</a>") } })
        << notADocument;
    QTest::addRow("encrypted Word file") << "template.docx" << OfficeTest::encryptedWordFile()
                                         << QString::fromLatin1(Word::kPasswordProtected);
    // Empty bytes mark this row; wrongFiles makes the protected file when it runs.
    QTest::addRow("Word 97 file with a password") << "template.doc" << QByteArray() // made in the test
                                                  << QString::fromLatin1(Word::kPasswordProtected);
}

// A file that is no template: one report at the template's opening, in words about the
// user's file, and no notice.
void TestLetterheads::wrongFiles()
{
    OfficeTest::guard([&] {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        // The template is first written as Word 97 through the office, then passwordWordFile turns
        // it into the bytes of a protected file.
        if (bytes.isEmpty()) {
            const Structure s { QString(), p("Dear [EmployeeName]") };
            bytes = OfficeTest::passwordWordFile(
                letterhead(QStringLiteral("protected"), s, QStringLiteral("doc")));
        }
        QVERIFY(!bytes.isEmpty());
        QTemporaryDir folder;
        // The file takes the row's name, so its extension matches the row.
        const QString file = folder.filePath(name);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();

        // A refused file ends the fill: it neither hangs nor waits for the office's timeout.
        const OfficeTest::Fill fill = m_office.fill(file, OfficeTest::tags());
        QCOMPARE(fill.reports.size(), 1);
        const QString expected = QStringLiteral("Cannot use the template %1: %2\r\n").arg(file, reason);
        QVERIFY2(fill.reports[0].startsWith(expected), qPrintable(fill.reports[0]));
        QVERIFY(fill.reports[0].contains(QStringLiteral("at line 110")));
        QVERIFY(fill.notice.isEmpty());
        QVERIFY(!fill.previewShown);
    });
}

void TestLetterheads::nothingLeavesTheMachine_data()
{
    QTest::addColumn<QString>("format");
    for (const char* format : { "odt", "docx", "doc" })
        QTest::addRow("%s", format) << QString::fromLatin1(format);
}

// A picture linked at a web address is not fetched while the notice is made, drawn or
// saved in another format; a Basic library of the template does not ride along.
void TestLetterheads::nothingLeavesTheMachine()
{
    OfficeTest::guard([&] {
        QFETCH(QString, format);
        // A server per row, so its count starts at zero for each format.
        PictureServer server;
        const QString linked
            = QStringLiteral("<draw:frame draw:name=\"Logo\" text:anchor-type=\"as-char\" svg:width=\"1in\""
                             " svg:height=\"0.5in\"><draw:image xlink:href=\"%1\" xlink:type=\"simple\""
                             " xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>");
        const Structure s { QStringLiteral(
                                "<style:header><text:p>%1 Head [EmployeeName]</text:p></style:header>")
                                .arg(linked.arg(server.url(QStringLiteral("header.png")))),
            QStringLiteral("<text:p>Body %1 [Manager]</text:p>")
                .arg(linked.arg(server.url(QStringLiteral("body.png")))) };
        // The office fetches while it writes the letterhead itself: count from here.
        const QString file = letterhead(QStringLiteral("linked ") + format, s, format);
        // Taken after letterhead, so whatever the office fetched while writing the template is
        // left out.
        const int before = server.requests();

        const OfficeTest::Fill fill = m_office.fill(file, OfficeTest::tags(), true);
        QCOMPARE(fill.reports, QStringList());
        QVERIFY(!fill.picture.isNull());
        // The notice is reopened and saved as OpenDocument, Word XML and PDF, each in its own
        // application and named by the format's number, so every save runs with the picture links
        // still in it.
        for (int kind : { Word::wdFormatOpenDocumentText, Word::wdFormatXMLDocument, Word::wdFormatPDF }) {
            Word::Application app = m_office.create();
            Word::Document document = app.Documents().Open(fill.notice);
            document.SaveAs(m_dir.filePath(QStringLiteral("notice-%1").arg(kind)), kind);
            document.Close();
            app.quit();
        }
        // Zero new connections: neither the fill nor any of the three saves reached the server.
        QCOMPARE(server.requests() - before, 0);
    });
}

// A template with Basic libraries: what is made from it holds none of them.
void TestLetterheads::macrosDoNotRideAlong()
{
    OfficeTest::guard([&] {
        // Each library holds one module whose Main would leave a file in /tmp through Shell;
        // Standard and Payroll are both filled in.
        const QString module = QStringLiteral(
            "<ooo:library-embedded ooo:name=\"%1\"><ooo:module ooo:name=\"Module1\"><ooo:source-code>"
            "Sub Main\nShell(\"touch /tmp/brindlemark-macro-ran\")\nEnd Sub</ooo:source-code></ooo:module>"
            "</ooo:library-embedded>");
        QByteArray bytes = OfficeTest::flatOdt(QString(), p("Dear [EmployeeName]"));
        // Adds the namespaces the script markup needs; both replacements depend on flatOdt writing
        // " office:version=" and "<office:automatic-styles>", and change nothing if those are
        // absent.
        bytes.replace(" office:version=",
            " xmlns:ooo=\"http://openoffice.org/2004/office\""
            " xmlns:script=\"urn:oasis:names:tc:opendocument:xmlns:script:1.0\" office:version=");
        bytes.replace("<office:automatic-styles>",
            "<office:scripts><office:script script:language=\"ooo:Basic\"><ooo:libraries>"
                + module.arg(QStringLiteral("Standard")).toUtf8()
                + module.arg(QStringLiteral("Payroll")).toUtf8()
                + "</ooo:libraries></office:script></office:scripts>\n <office:automatic-styles>");
        const QString source = m_dir.filePath(QStringLiteral("macros.fodt"));
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();

        const OfficeTest::Fill fill = m_office.fill(source, OfficeTest::tags());
        QCOMPARE(fill.reports, QStringList());
        // A Word file that carried a macro project would hold streams named _VBA_PROJECT or
        // PROJECT; none may appear.
        for (const auto& [name, data] : OfficeTest::oleStreams(fill.notice))
            QVERIFY2(
                name != QLatin1String("_VBA_PROJECT") && name != QLatin1String("PROJECT"), qPrintable(name));
        // Saved straight in another format, as a batch does.
        const QString odt = m_dir.filePath(QStringLiteral("macros-notice.odt"));
        Word::Application app = m_office.create();
        Word::Document document = app.Documents().Open(source, Word::Missing, true);
        document.SaveAs(odt, Word::wdFormatOpenDocumentText);
        document.Close();
        app.quit();
        // content.xml in the manifest shows a real package was read; no Basic/ entry means no
        // library came along.
        const QString manifest = OfficeTest::unzipped(odt, QStringLiteral("META-INF/manifest.xml"));
        QVERIFY2(manifest.contains(QStringLiteral("content.xml")), qPrintable(manifest));
        QVERIFY2(!manifest.contains(QStringLiteral("Basic/")), qPrintable(manifest));
        // The marker file could come only from Main's Shell call.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/brindlemark-macro-ran")));
    });
}

void TestLetterheads::nameOnEveryPage_data()
{
    QTest::addColumn<QString>("format");
    for (const char* format : { "odt", "docx", "doc" })
        QTest::addRow("%s", format) << QString::fromLatin1(format);
}

// A letterhead with a first page of its own: the following pages' header names the
// employee, as the body does, and a long text makes three pages.
void TestLetterheads::nameOnEveryPage()
{
    OfficeTest::guard([&] {
        QFETCH(QString, format);
        // The first page has its own header naming the manager; the later header names the
        // employee and the ID, so it can be found as a whole on pages 2 and on.
        const Structure s {
            QStringLiteral("<style:header>%1</style:header><style:header-first>%2</style:header-first>")
                .arg(p("LATER PAGES HEADER [EmployeeName] ([EmployeeID])"), p("FIRST PAGE HEADER [Manager]")),
            p("Employee: [EmployeeName]") + p("[Infraction]")
        };
        const QString file = letterhead(QStringLiteral("first page ") + format, s, format);
        QString details;
        // Each sentence is 47 to 49 characters here, so roughly 250 of them reach the 12000
        // characters that stretch the notice over several pages.
        for (int i = 0; details.size() < 12000; ++i)
            details += QStringLiteral("Detail %1 of what happened on the loading dock. ").arg(i);
        QStringList values;
        for (int i = 0; i < OfficeTest::tags().size(); ++i)
            values << QStringLiteral("value%1").arg(i);
        // Values 0 and 8 must belong to the name and ID tags for the later-header check below;
        // value 3 carries the long text.
        values[0] = QStringLiteral("Jane Q. Example");
        values[3] = details;
        values[8] = QStringLiteral("E-20931");
        const OfficeTest::Fill fill = m_office.fill(file, values);
        QCOMPARE(fill.reports, QStringList());

        const QString pdf = m_dir.filePath(QStringLiteral("first-page-%1.pdf").arg(format));
        Word::Application app = m_office.create();
        Word::Document document = app.Documents().Open(fill.notice);
        document.SaveAs(pdf, Word::wdFormatPDF);
        document.Close();
        app.quit();
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), { pdf });
        QVERIFY(info.waitForFinished(30000));
        // No "Pages:" line leaves the capture empty, which gives 0 and fails the check below.
        const int pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                              .match(QString::fromUtf8(info.readAllStandardOutput()))
                              .captured(1)
                              .toInt();
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        // Every page must show the name and no '['; from page 2 on, the later header must appear
        // whole, with the name and the ID filled in.
        for (int page = 1; page <= pages; ++page) {
            QProcess text;
            text.start(QStringLiteral("pdftotext"),
                { QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                    pdf, QStringLiteral("-") });
            QVERIFY(text.waitForFinished(30000));
            const QString shown = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY2(
                shown.contains(QStringLiteral("Jane Q. Example")), qPrintable(QString::number(page) + shown));
            QVERIFY2(!shown.contains(QLatin1Char('[')), qPrintable(QString::number(page) + shown));
            if (page > 1)
                QVERIFY2(shown.contains(QStringLiteral("LATER PAGES HEADER Jane Q. Example (E-20931)")),
                    qPrintable(QString::number(page) + shown));
        }
    });
}

// A picture has no text frame: HasText is false and does not fail; shapes with text say so.
void TestLetterheads::picturesHaveNoText()
{
    // Only the structures whose names start with "shapes" or "tables" are taken, three of them,
    // each in three formats.
    OfficeTest::guard([&] {
        for (const auto& [name, s] : structures()) {
            if (!name.startsWith(QLatin1String("shapes")) && !name.startsWith(QLatin1String("tables")))
                continue;
            for (const char* format : { "odt", "doc", "docx" }) {
                const QString file = letterhead(name, s, QLatin1String(format));
                Word::Application app = m_office.create();
                Word::Document document = app.Documents().Open(file, Word::Missing, true);
                int withText = 0;
                int pictures = 0;
                // A shape counts as a picture when HasText is false; reading it must not fail.
                for (Word::Shape shape : document.Shapes()) {
                    const bool text = shape.TextFrame().HasText();
                    withText += text;
                    pictures += !text;
                }
                // Every file needs a shape with text; only "shapes" itself must also show a
                // picture, while the others may have none.
                QVERIFY2(withText >= 1 && pictures >= (name == QLatin1String("shapes") ? 1 : 0),
                    qPrintable(QStringLiteral("%1 %2: %3 with text, %4 without")
                                   .arg(name, QLatin1String(format))
                                   .arg(withText)
                                   .arg(pictures)));
                document.Close();
                app.quit();
            }
        }
    });
}

QTEST_MAIN(TestLetterheads)
#include "TestLetterheads.moc"
