#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

// A batch of notices shared out among worker processes, each with its own temporary
// folder and office: the fill uses fixed names in its temporary folder, so notices made
// at the same time need a process each.
struct BatchRow
{
    int number = 0; // 1-based data row, in the file's name
    int shown = 0; // the row as messages name it: the file's line, the sheet's row
    QStringList values;
    QString fileName; // in the output folder
    QString level; // as NoticeJob's
    QStringList offences;

    // "row N (NAME)", for messages.
    QString who() const { return QStringLiteral("row %1 (%2)").arg(shown).arg(fileName); }
};

struct BatchOptions
{
    QString folder; // the output folder, existing
    QString templateFile;
    int jobs = 1;
    bool force = false;
    QString printQueue; // each notice printed there once written; empty: none
    bool progress = false;
    QString privateFolder; // for the workers' temporary folders and office profiles
    QJsonObject pdf; // PdfOptions, applied by each worker
};

// Runs the batch and returns the exit status (0 all written, 1 some failed, 128 + the
// signal when interrupted). Failures and progress go to standard error.
int RunBatch(const std::vector<BatchRow>& rows, const BatchOptions& options);

// A worker: reads requests on standard input and answers each on standard output.
int RunBatchWorker(const QString& templateFile);
