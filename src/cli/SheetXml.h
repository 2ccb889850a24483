#pragma once

#include "cli/CsvReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// A sheet of a flat OpenDocument spreadsheet (.fods, as the office writes any spreadsheet
// it reads): its rows as records, each cell as the sheet shows it, a merged cell's value
// in every cell it covers, a record's row the sheet's own row number.
namespace SheetXml {

struct Sheets
{
    QStringList names; // in order
    QStringList visible; // those not hidden
};

// The sheets of `xml`; false with `error` when it is no spreadsheet.
bool sheets(const QByteArray& xml, Sheets* sheets, QString* error);

// The rows of the sheet `name` (empty: the first visible one), rows without text left out.
bool read(const QByteArray& xml, const QString& name, std::vector<CsvRecord>* records, QString* error);

} // namespace SheetXml
