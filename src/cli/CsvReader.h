#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// A file of separated values as RFC 4180 writes it, and as spreadsheets save it: the
// separator is a comma, a semicolon or a tab, the one the header row holds most of
// (commas when it holds none); quoted values may hold separators, doubled quotes and line
// breaks; lines end in CRLF or LF. UTF-8 with or without a byte-order mark, UTF-16 with
// one; text that is not UTF-8 is read as Windows-1252. A last line without its line break
// counts; a line of only separators and blanks is skipped. Blanks around a quoted value are
// not part of it. UTF-16 without a byte-order mark is known by its NUL bytes.
struct CsvRecord
{
    QStringList values;
    int line = 0; // where the record starts, 1-based
    int row = 0; // its place among the records, blank ones counted: a sheet's row
};

// Parses `bytes` with `delimiter` (null: found from the header row). Returns false with
// `error` in words a user understands when a quoted value is malformed or not closed.
// `note`, when given, says how the text was read when that was not as UTF-8.
bool ParseCsv(const QByteArray& bytes, std::vector<CsvRecord>* records, QString* error, QChar delimiter = QChar(),
    QString* note = nullptr);
