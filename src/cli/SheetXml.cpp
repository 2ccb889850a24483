/*
 * Turns the XML of a flat OpenDocument spreadsheet into records. `sheets` makes one pass:
 * `HiddenStyles` first collects the table styles whose properties hide a sheet, then each table's
 * name is listed and marked visible unless its style is one of those. `read` checks the requested
 * name, picks the first visible sheet when none is named, scans again to that table and hands the
 * reader to `ReadRows`. `ReadRows` walks the rows, descending into row groups, expands repeated
 * rows and cells, and copies a merged cell's text into the cells it covers through a `Covered`
 * map. Cell text comes from `CellText` and `Paragraph`.
 */
#include "cli/SheetXml.h"

#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// Elements are matched by namespace URI, not prefix, so a file that binds other prefixes to these
// namespaces still reads.
const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");

// A sheet goes no further than this: the office writes an empty rest of a sheet as one
// row repeated a million times.
constexpr int kMaxRows = 1'000'000;
// Caps the cells kept per row, including those produced by a column repeat.
constexpr int kMaxColumns = 1024;

// The text of the paragraph the reader is at, as shown: spaces, tabs and line breaks kept.
QString Paragraph(QXmlStreamReader& xml)
{
    QString text;
    // The reader stands on the paragraph's start element, so depth starts at 1 and returns to 0 at
    // its matching end element; nested spans are walked through and their text kept.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // A `text:s` element stands for `c` spaces; a missing or zero count yields one space.
            if (xml.namespaceUri() == kText && xml.name() == QLatin1String("s"))
                text += QString(std::max(1, xml.attributes().value(kText, QStringLiteral("c")).toInt()),
                    QLatin1Char(' '));
            else if (xml.namespaceUri() == kText && xml.name() == QLatin1String("tab"))
                text += QLatin1Char('\t');
            else if (xml.namespaceUri() == kText && xml.name() == QLatin1String("line-break"))
                text += QLatin1Char('\n');
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::Characters) {
            text += xml.text();
        }
    }
    return text;
}

// The text of the cell the reader is at: its paragraphs, one a line.
QString CellText(QXmlStreamReader& xml)
{
    QStringList paragraphs;
    // `readNextStartElement` returns false at the cell's end element, so the loop stops there.
    // Children that are not paragraphs, such as annotations, are skipped whole.
    while (xml.readNextStartElement()) {
        if (xml.namespaceUri() == kText && xml.name() == QLatin1String("p"))
            paragraphs << Paragraph(xml);
        else
            xml.skipCurrentElement();
    }
    return paragraphs.join(QLatin1Char('\n'));
}

int Count(const QXmlStreamAttributes& attributes, const QString& name)
{
    // A missing or non-numeric count reads as 0 and becomes 1, so every repeat or span counts at
    // least once.
    return std::max(1, attributes.value(kTable, name).toInt());
}

// The table styles that hide their sheet.
QSet<QString> HiddenStyles(const QByteArray& bytes)
{
    QSet<QString> hidden;
    QXmlStreamReader xml(bytes);
    QString style;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The style's name is remembered so that a `table-properties` element inside it is
        // credited to that style.
        if (xml.namespaceUri() == kStyle && xml.name() == QLatin1String("style"))
            style = xml.attributes().value(kStyle, QStringLiteral("name")).toString();
        else if (xml.namespaceUri() == kStyle && xml.name() == QLatin1String("table-properties")
            && xml.attributes().value(kTable, QStringLiteral("display")) == QLatin1String("false"))
            hidden.insert(style);
        else if (xml.namespaceUri() == kTable && xml.name() == QLatin1String("table"))
            break; // the styles come before the sheets
    }
    return hidden;
}

// (row, column) -> the value of the merged cell over it.
using Covered = QHash<quint64, QString>;

quint64 Key(int row, int column)
{
    // Row in the high 32 bits, column in the low ones: Key(2, 3) is 0x0000000200000003. Casting
    // the column to `quint32` keeps its bits out of the row's half.
    return (quint64(row) << 32) | quint32(column);
}

// Reads the rows of the table (or group of rows) the reader is at; `row` counts them.
void ReadRows(QXmlStreamReader& xml, std::vector<CsvRecord>* records, Covered& covered, int& row)
{
    auto key = Key;
    while (xml.readNextStartElement()) {
        if (xml.namespaceUri() != kTable
            || (xml.name() != QLatin1String("table-row") && xml.name() != QLatin1String("table-rows")
                && xml.name() != QLatin1String("table-header-rows")
                && xml.name() != QLatin1String("table-row-group"))) {
            xml.skipCurrentElement();
            continue;
        }
        // A group shares the same `row` counter, so the rows inside it keep the sheet's numbering.
        if (xml.name() != QLatin1String("table-row")) {
            ReadRows(xml, records, covered, row); // a group of rows: its rows in order
            continue;
        }
        const int repeated = Count(xml.attributes(), QStringLiteral("number-rows-repeated"));
        QStringList values;
        int column = 0;
        while (xml.readNextStartElement()) {
            const bool isCovered = xml.name() == QLatin1String("covered-table-cell");
            const QXmlStreamAttributes a = xml.attributes();
            const int times = std::min(Count(a, QStringLiteral("number-columns-repeated")), kMaxColumns);
            const int spanRows = Count(a, QStringLiteral("number-rows-spanned"));
            const int spanColumns = Count(a, QStringLiteral("number-columns-spanned"));
            // Reads the whole cell, leaving the reader at its end element before the next cell.
            const QString text = CellText(xml);
            for (int t = 0; t < times && column < kMaxColumns; ++t, ++column) {
                // A covered cell takes the value its merged cell stored, and `take` removes it.
                // Example: a cell at (0, 1) spanning 2 rows and 2 columns stores its text at (0,
                // 2), (1, 1) and (1, 2).
                QString value = isCovered ? covered.take(key(row, column)) : text;
                if (!isCovered)
                    for (int r = 0; r < spanRows; ++r)
                        for (int c = 0; c < spanColumns; ++c)
                            if (r > 0 || c > 0)
                                covered.insert(key(row + r, column + c), text);
                while (values.size() < column)
                    values << QString();
                values << value;
            }
        }
        // Trailing blank cells are dropped, so a row of only blank cells ends up empty.
        while (!values.isEmpty() && values.back().trimmed().isEmpty())
            values.removeLast();
        // A row repeated holds the same cells each time; an empty one (the rest of the sheet) is skipped.
        for (int r = 0; r < repeated && row < kMaxRows; ++r, ++row) {
            // `row` still advances for skipped rows, so later records keep their sheet row
            // numbers; nothing past `kMaxRows` is read.
            if (values.isEmpty())
                continue;
            CsvRecord record;
            record.values = values;
            // `row` counts from 0, while a record's row and line are the sheet's 1-based number.
            record.row = row + 1;
            record.line = row + 1;
            records->push_back(record);
        }
    }
}

} // namespace

namespace SheetXml {

bool sheets(const QByteArray& bytes, Sheets* sheets, QString* error)
{
    // Styles are read in a separate pass, since they come before the tables.
    const QSet<QString> hidden = HiddenStyles(bytes);
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.namespaceUri() != kTable
            || xml.name() != QLatin1String("table"))
            continue;
        const QString name = xml.attributes().value(kTable, QStringLiteral("name")).toString();
        sheets->names << name;
        if (!hidden.contains(xml.attributes().value(kTable, QStringLiteral("style-name")).toString()))
            sheets->visible << name;
        // Only the table's attributes are needed, so its contents are skipped.
        xml.skipCurrentElement();
    }
    // Fails on malformed XML or when no table was found. Names found before an error have already
    // been appended to `sheets`.
    if (xml.hasError() || sheets->names.isEmpty()) {
        *error = QStringLiteral("the office could not read it as a spreadsheet");
        return false;
    }
    return true;
}

bool read(const QByteArray& bytes, const QString& name, std::vector<CsvRecord>* records, QString* error)
{
    records->clear();
    Sheets all;
    if (!sheets(bytes, &all, error))
        return false;
    // A named sheet must exist, hidden or not; the error lists every sheet.
    if (!name.isEmpty() && !all.names.contains(name)) {
        *error = QStringLiteral("it has no sheet \"%1\"; its sheets are %2")
                     .arg(name, all.names.join(QStringLiteral(", ")));
        return false;
    }
    if (name.isEmpty() && all.visible.isEmpty()) {
        *error = QStringLiteral("it has no sheet that is not hidden; name one with --sheet");
        return false;
    }
    const QString wanted = name.isEmpty() ? all.visible.front() : name;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.namespaceUri() == kTable
            && xml.name() == QLatin1String("table")
            && xml.attributes().value(kTable, QStringLiteral("name")) == wanted) {
            Covered covered;
            int row = 0;
            // Succeeds even when the sheet yields no records. `records` was cleared at the start,
            // so a failure leaves it empty.
            ReadRows(xml, records, covered, row);
            return true;
        }
    }
    *error = QStringLiteral("the office could not read it as a spreadsheet");
    return false;
}

} // namespace SheetXml
