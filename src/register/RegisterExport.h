#pragma once

#include "register/RegisterRecord.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// A record as named fields, the same in every export: the command line's show, csv and
// json, and the window's detail pane and CSV file.
QList<QPair<QString, QString>> RecordFields(const RegisterRecord& record);

// The records as CSV (RFC 4180, UTF-8, CRLF), a header row first. `forSpreadsheet`: a
// value that a spreadsheet would run as a formula ("=...", "+...", "@...") starts with an
// apostrophe; without it every value is written as it is.
QByteArray RecordsCsv(const QList<RegisterRecord>& records, bool forSpreadsheet = false);
