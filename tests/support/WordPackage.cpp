/*
 * Assembles a minimal .docx in memory: every part's bytes go into a map keyed by its path in the
 * package, and OfficeTest::zipArchive zips the map. The content-types list and the document's
 * relationships grow as parts are added. Each header, footer or note part gets its Override entry
 * and relationship in the same step, and both lists are closed and stored only at the end. run,
 * para, table and inlinePicture build the body XML that callers put into WordFile; wordPackage
 * adds section properties, notes, comments and settings around it.
 */
#include "WordPackage.h"

#include "OfficeTest.h"

#include <QBuffer>
#include <QImage>

#include <map>

namespace WordPackage {

const char* const kNamespaces
    = " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
      " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
      " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
      " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
      " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
      " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
      " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
      " xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\""
      " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" mc:Ignorable=\"w14\"";

QString run(const QString& text, const QString& props)
{
    // Both values go into one arg call, so a '%' sequence inside the text is not replaced a second
    // time; xml:space="preserve" keeps the run's leading and trailing spaces.
    return QStringLiteral("<w:r>%1<w:t xml:space=\"preserve\">%2</w:t></w:r>")
        .arg(props.isEmpty() ? QString() : QStringLiteral("<w:rPr>%1</w:rPr>").arg(props), text);
}

QString para(const QString& content, const QString& props)
{
    return QStringLiteral("<w:p>%1%2</w:p>")
        .arg(props.isEmpty() ? QString() : QStringLiteral("<w:pPr>%1</w:pPr>").arg(props), content);
}

QString table(const std::vector<QString>& cells)
{
    QString grid;
    QString row;
    // Each cell is 3000 twips wide and declares one grid column, so the grid matches the single
    // row: three cells give a 9000-twip table.
    for (const QString& cell : cells) {
        grid += QStringLiteral("<w:gridCol w:w=\"3000\"/>");
        row += QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr>%1</w:tc>")
                   .arg(cell);
    }
    return QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>%1"
                          "</w:tblGrid><w:tr>%2</w:tr></w:tbl>")
        .arg(grid, row);
}

QString inlinePicture()
{
    // The extent 762000 × 381000 EMU is 0.8 × 0.4 inch at 914400 EMU per inch, the 2:1 shape of
    // the 40 × 20 logo; r:embed="rIdLogo" resolves through the relationships of whichever part
    // holds it.
    return QStringLiteral(
        "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"762000\" "
        "cy=\"381000\"/>"
        "<wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"10\" name=\"Picture "
        "10\"/><wp:cNvGraphicFramePr>"
        "<a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr><a:graphic><a:graphicData"
        " uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr><pic:cNvPr "
        "id=\"10\""
        " name=\"logo.png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip "
        "r:embed=\"rIdLogo\"/><a:stretch><a:fillRect/>"
        "</a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"762000\" "
        "cy=\"381000\"/></a:xfrm>"
        "<a:prstGeom "
        "prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline>"
        "</w:drawing></w:r>");
}

QByteArray wordPackage(const WordFile& w)
{
    std::map<QString, QByteArray> files;
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    QString types = xml
        + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" "
          "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" "
          "ContentType=\"image/png\"/>"
          "<Override PartName=\"/word/document.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
          "<Override PartName=\"/word/settings.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>";
    // The hyperlink relationship rIdLink is always present, so body XML can refer to it without
    // any field in WordFile.
    QString rels = xml
        + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rIdSettings\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
          "Target=\"settings.xml\"/>"
          "<Relationship Id=\"rIdLink\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
          "Target=\"mailto:hr@example.com\" TargetMode=\"External\"/>";
    const QString rel = QStringLiteral(
        "<Relationship Id=\"%1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/%2\" Target=\"%3\"/>");
    const QString override = QStringLiteral(
        "<Override PartName=\"/word/%1\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.%2+xml\"/>");

    // The logo is encoded once; its bytes and its relationship file are shared by every header and
    // footer part.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    files[QStringLiteral("word/media/logo.png")] = buffer.data();
    const QByteArray logoRels
        = (xml + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            + rel.arg(QStringLiteral("rIdLogo"), QStringLiteral("image"), QStringLiteral("media/logo.png"))
            + "</Relationships>")
              .toUtf8();

    // One string of header/footer references per section; a part's `section` indexes this vector,
    // so it must be below `sections`.
    std::vector<QString> references(size_t(w.sections));
    for (size_t i = 0; i < w.parts.size(); ++i) {
        const auto& part = w.parts[i];
        // Names count from 1 and ids from 0, both by index in `parts`: parts[0] as a header
        // becomes header1.xml with rIdPart0, and parts[1] as a footer becomes footer2.xml with
        // rIdPart1.
        const QString name = QStringLiteral("%1%2.xml").arg(part.kind).arg(i + 1);
        const QString tag
            = part.kind == QLatin1String("header") ? QStringLiteral("hdr") : QStringLiteral("ftr");
        files[QStringLiteral("word/") + name]
            = (xml + QStringLiteral("<w:%1%2>%3</w:%1>").arg(tag, QLatin1String(kNamespaces), part.content))
                  .toUtf8();
        // Each header and footer gets its own relationships holding rIdLogo, so inlinePicture
        // works inside it.
        files[QStringLiteral("word/_rels/") + name + QStringLiteral(".rels")] = logoRels;
        types += override.arg(name, part.kind);
        rels += rel.arg(QStringLiteral("rIdPart%1").arg(i), part.kind, name);
        // A section collects several references, such as a default and a first header, in part
        // order.
        references[size_t(part.section)]
            += QStringLiteral("<w:%1Reference w:type=\"%2\" r:id=\"rIdPart%3\"/>")
                   .arg(part.kind, part.type)
                   .arg(i);
    }
    auto sectPr = [&](int section) {
        // Letter size (12240 × 15840 twips) with one-inch margins; sections before the last start
        // the next one on a new page, and titlePage puts <w:titlePg/> into every section.
        return QStringLiteral(
            "<w:sectPr>%1%2<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\""
            " w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
            "w:gutter=\"0\"/>%3</w:sectPr>")
            .arg(references[size_t(section)],
                section + 1 < w.sections ? QStringLiteral("<w:type w:val=\"nextPage\"/>") : QString(),
                w.titlePage ? QStringLiteral("<w:titlePg/>") : QString());
    };
    QString body = w.body;
    // Sections before the last end with a paragraph that carries their properties.
    for (int section = 0; section + 1 < w.sections; ++section)
        body.replace(QStringLiteral("<!--section %1-->").arg(section), para(QString(), sectPr(section)));
    // Footnotes, endnotes and comments are written only when `footnote` is non-empty; otherwise
    // endnote and comment are ignored.
    if (!w.footnote.isEmpty()) {
        // Separator (id -1) and continuation separator (id 0) come first, then the note with id 1,
        // which the body must reference; %1 becomes "footnote" or "endnote", giving e.g.
        // <w:footnoteRef/>.
        const QString notes = QStringLiteral(
            "<w:%1 w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:%1>"
            "<w:%1 w:type=\"continuationSeparator\" "
            "w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:%1>"
            "<w:%1 w:id=\"1\"><w:p><w:r><w:%1Ref/></w:r>%2</w:p></w:%1>");
        files[QStringLiteral("word/footnotes.xml")] = (xml
            + QStringLiteral("<w:footnotes%1>%2</w:footnotes>")
                  .arg(QLatin1String(kNamespaces), notes.arg(QStringLiteral("footnote"), w.footnote)))
                                                          .toUtf8();
        files[QStringLiteral("word/endnotes.xml")] = (xml
            + QStringLiteral("<w:endnotes%1>%2</w:endnotes>")
                  .arg(QLatin1String(kNamespaces), notes.arg(QStringLiteral("endnote"), w.endnote)))
                                                         .toUtf8();
        files[QStringLiteral("word/comments.xml")] = (xml
            + QStringLiteral(
                "<w:comments%1><w:comment w:id=\"0\" w:author=\"HR\" w:date=\"2024-01-01T00:00:00Z\""
                " w:initials=\"HR\"><w:p>%2</w:p></w:comment></w:comments>")
                  .arg(QLatin1String(kNamespaces), w.comment))
                                                         .toUtf8();
        types += override.arg(QStringLiteral("footnotes.xml"), QStringLiteral("footnotes"))
            + override.arg(QStringLiteral("endnotes.xml"), QStringLiteral("endnotes"))
            + override.arg(QStringLiteral("comments.xml"), QStringLiteral("comments"));
        rels += rel.arg(QStringLiteral("rIdFootnotes"), QStringLiteral("footnotes"),
                    QStringLiteral("footnotes.xml"))
            + rel.arg(
                QStringLiteral("rIdEndnotes"), QStringLiteral("endnotes"), QStringLiteral("endnotes.xml"))
            + rel.arg(
                QStringLiteral("rIdComments"), QStringLiteral("comments"), QStringLiteral("comments.xml"));
    }
    // The document part also gets rIdLogo, so inlinePicture works in the body.
    rels += rel.arg(QStringLiteral("rIdLogo"), QStringLiteral("image"), QStringLiteral("media/logo.png"));
    // The last section's properties go straight into <w:body> after the content, not into a
    // paragraph.
    files[QStringLiteral("word/document.xml")] = (xml
        + QStringLiteral("<w:document%1><w:body>%2%3</w:body></w:document>")
              .arg(QLatin1String(kNamespaces), body, sectPr(w.sections - 1)))
                                                     .toUtf8();
    files[QStringLiteral("word/settings.xml")] = (xml
        + QStringLiteral("<w:settings%1>%2<w:defaultTabStop w:val=\"720\"/></w:settings>")
              .arg(QLatin1String(kNamespaces),
                  w.evenAndOdd ? QStringLiteral("<w:evenAndOddHeaders/>") : QString()))
                                                     .toUtf8();
    // Both lists are closed only now, after every part has added its entry.
    files[QStringLiteral("word/_rels/document.xml.rels")] = (rels + "</Relationships>").toUtf8();
    files[QStringLiteral("[Content_Types].xml")] = (types + "</Types>").toUtf8();
    files[QStringLiteral("_rels/.rels")]
        = (xml + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            + rel.arg(
                QStringLiteral("rId1"), QStringLiteral("officeDocument"), QStringLiteral("word/document.xml"))
            + "</Relationships>")
              .toUtf8();
    return OfficeTest::zipArchive(files);
}

} // namespace WordPackage
