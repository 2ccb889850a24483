#include "cli/CsvReader.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace {

// Windows-1252's letters and signs at 0x80 to 0x9F; the five bytes it leaves free stand
// for the control characters of the same number, as in Latin-1.
const char16_t kWindows1252High[32] = { 0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
    0x0160, 0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC,
    0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178 };

QString FromWindows1252(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const uchar b = uchar(byte);
        text += (b >= 0x80 && b < 0xA0) ? QChar(kWindows1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

// UTF-16 without a byte-order mark, as some programs save it: the header's field names are
// ASCII, so every other byte is NUL, on one side only. Null when the text is not that.
std::optional<QStringDecoder::Encoding> Utf16Without(const QByteArray& bytes)
{
    const int n = int(std::min<qsizetype>(bytes.size(), 4096)) & ~1;
    int evenNuls = 0, oddNuls = 0;
    for (int i = 0; i < n; ++i)
        (i % 2 ? oddNuls : evenNuls) += bytes[i] == '\0';
    if (oddNuls * 4 >= n / 2 && evenNuls == 0 && n > 0)
        return QStringDecoder::Utf16LE;
    if (evenNuls * 4 >= n / 2 && oddNuls == 0 && n > 0)
        return QStringDecoder::Utf16BE;
    return std::nullopt;
}

QString Decode(const QByteArray& bytes, QString* note)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decode(bytes.startsWith("\xFF") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return decode(bytes.mid(2));
    }
    if (const auto utf16 = Utf16Without(bytes)) {
        QStringDecoder decode(*utf16);
        return decode(bytes);
    }
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(body);
    if (!decode.hasError())
        return text;
    if (note)
        *note = QStringLiteral("it is not UTF-8 text; read as Windows-1252");
    return FromWindows1252(body);
}

// The separator the header row (up to its first line break outside quotes) holds most of.
QChar FindDelimiter(const QString& text)
{
    int commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('\n'))
            break;
        else if (!quoted)
            commas += c == QLatin1Char(','), semicolons += c == QLatin1Char(';'), tabs += c == QLatin1Char('\t');
    }
    if (semicolons > commas && semicolons >= tabs)
        return QLatin1Char(';');
    if (tabs > commas && tabs > semicolons)
        return QLatin1Char('\t');
    return QLatin1Char(',');
}

} // namespace

bool ParseCsv(const QByteArray& bytes, std::vector<CsvRecord>* records, QString* error, QChar delimiter, QString* note)
{
    records->clear();
    const QString text = Decode(bytes, note);
    if (delimiter.isNull())
        delimiter = FindDelimiter(text);

    CsvRecord record;
    QString value;
    bool quoted = false; // inside a quoted value
    bool wasQuoted = false; // the current value was quoted and has closed
    bool started = false; // the record holds something, even an empty value before a comma
    int line = 1;
    int row = 1;
    record.line = 1;

    auto endValue = [&] {
        record.values << value;
        value.clear();
        wasQuoted = false;
    };
    auto endRecord = [&] {
        if (started) {
            endValue();
            // Only separators and blanks: an empty line of a spreadsheet, not a row.
            const bool blank = std::all_of(
                record.values.begin(), record.values.end(), [](const QString& v) { return v.trimmed().isEmpty(); });
            record.row = row;
            if (!blank)
                records->push_back(record);
        }
        ++row;
        record = CsvRecord();
        started = false;
    };

    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    value += c;
                    ++i;
                } else {
                    quoted = false;
                    wasQuoted = true;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                value += c;
            }
            continue;
        }
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            continue; // the CR of a CRLF
        if (c == QLatin1Char('\n')) {
            endRecord();
            ++line;
            record.line = line;
            continue;
        }
        if (!started)
            record.line = line;
        started = true;
        if (c == delimiter) {
            endValue();
        } else if (wasQuoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            continue; // blanks after the closing quote: `"b" ,c`
        } else if (c == QLatin1Char('"')) {
            // Blanks before the opening quote (`a, "b"`) belong to no value.
            if (!wasQuoted && value.trimmed().isEmpty())
                value.clear();
            if (!value.isEmpty() || wasQuoted) {
                *error = QStringLiteral("line %1: a quote inside a value that does not start with one").arg(line);
                return false;
            }
            quoted = true;
        } else if (wasQuoted) {
            *error = QStringLiteral("line %1: text after the closing quote of a value").arg(line);
            return false;
        } else {
            value += c;
        }
    }
    if (quoted) {
        *error = QStringLiteral("line %1: a quoted value is not closed").arg(record.line);
        return false;
    }
    endRecord();
    return true;
}
