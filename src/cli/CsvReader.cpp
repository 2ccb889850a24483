#include "cli/CsvReader.h"

#include <QStringDecoder>

bool ParseCsv(const QByteArray& bytes, std::vector<CsvRecord>* records, QString* error)
{
    records->clear();
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    const QString text = decode(body);
    if (decode.hasError()) {
        *error = QStringLiteral("the data is not UTF-8 text");
        return false;
    }

    CsvRecord record;
    QString value;
    bool quoted = false; // inside a quoted value
    bool wasQuoted = false; // the current value was quoted and has closed
    bool started = false; // the record holds something, even an empty value before a comma
    int line = 1;
    record.line = 1;

    auto endValue = [&] {
        record.values << value;
        value.clear();
        wasQuoted = false;
    };
    auto endRecord = [&] {
        if (started) {
            endValue();
            records->push_back(record);
        }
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
        if (c == QLatin1Char(',')) {
            endValue();
        } else if (c == QLatin1Char('"')) {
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
