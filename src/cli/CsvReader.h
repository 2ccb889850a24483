#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// A comma-separated file as RFC 4180 writes it: quoted values may hold commas, doubled
// quotes and line breaks; lines end in CRLF or LF; UTF-8 with or without a byte-order
// mark. A last line without its line break counts; a wholly empty line is skipped.
struct CsvRecord
{
    QStringList values;
    int line = 0; // where the record starts, 1-based
};

// Parses `bytes`. Returns false with `error` in words a user understands when the text is
// not valid UTF-8 or a quoted value is malformed or not closed.
bool ParseCsv(const QByteArray& bytes, std::vector<CsvRecord>* records, QString* error);
