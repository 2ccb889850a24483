#pragma once

#include <QString>

#include <cstdio>

// The command line's one voice: its lines on standard output and standard error, its
// usage errors and its exit statuses, for "fill", "export-template" and "register" alike.
namespace Output {

constexpr int kDone = 0; // everything done
constexpr int kFailed = 1; // some notices (rows, records) failed
constexpr int kUsage = 2; // a usage error: nothing done

// Writes `text` as UTF-8 and flushes it.
void print(FILE* stream, const QString& text);

// `text` as one line on standard error.
void line(const QString& text);

// "brindlemark: MESSAGE" on standard error.
void say(const QString& message);

// "brindlemark[ COMMAND]: MESSAGE" and where help is, on standard error; returns kUsage.
int usageError(const QString& message, const QString& command = QString());

} // namespace Output
