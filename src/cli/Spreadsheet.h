#pragma once

#include <QByteArray>
#include <QString>

// Spreadsheets given as data, read by the office's own Calc: it writes the sheet as
// comma-separated UTF-8 text, each cell as the sheet displays it (a date as its formatted
// text, a number with its format).
namespace Spreadsheet {

// Whether `path` names a spreadsheet by its extension: .xlsx, .xlsm, .xls, .ods, .fods.
bool isSpreadsheet(const QString& path);

// Reads the first sheet, or the sheet named `sheet`, of `path` into `csv`, with an office
// of its own whose profile and output go under `workFolder`. False with `error` in words
// a user understands: Calc not installed (and what to install), no such sheet (and the
// sheets there are), or what the office said.
bool read(
    const QString& path, const QString& sheet, const QString& workFolder, QByteArray* csv, QString* error);

} // namespace Spreadsheet
