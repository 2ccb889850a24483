#pragma once

#include "register/RegisterRecord.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// A record as named fields, the same in every export: the command line's show, csv and
// json, and the window's detail pane and CSV file.
QList<QPair<QString, QString>> RecordFields(const RegisterRecord& record);

// A field's name in words, for people (a CSV's header, the window's detail pane):
// "Recorded (UTC)" for "recorded_utc".
QString FieldWords(const QString& name);

// The records as CSV for a spreadsheet (RFC 4180, UTF-8 with a byte-order mark so that
// accents read right, CRLF), a header row of words first. A value a spreadsheet would run
// as a formula (starting with "=", "+", "-", "@", a tab or a carriage return) starts with
// an apostrophe.
QByteArray RecordsCsv(const QList<RegisterRecord>& records);
