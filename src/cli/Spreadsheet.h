#pragma once

#include "cli/CsvReader.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Spreadsheets given as data, read by the office's own Calc: it writes the file as flat
// XML, from which the sheet's rows are taken, each cell as the sheet shows it (a date as its
// formatted text, a number with its format), a merged cell's value in every cell it covers.
namespace Spreadsheet {

// Whether `path` names a spreadsheet by its extension: .xlsx, .xlsm, .xls, .ods, .fods.
bool isSpreadsheet(const QString& path);

// Reads the first visible sheet, or the sheet named `sheet`, of `path` into `records` (each
// with its sheet row), with an office of its own whose profile and output go under
// `workFolder`. False with `error` in words a user understands: Calc not installed (and
// what to install), no such sheet (and the sheets there are), or what the office said.
bool read(const QString& path, const QString& sheet, const QString& workFolder,
    std::vector<CsvRecord>* records, QString* error);

} // namespace Spreadsheet
