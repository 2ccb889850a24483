/*
 * Turns a register record into an ordered list of named string fields and renders a list of
 * records as CSV for a spreadsheet. RecordFields fixes the names and their order. RecordsCsv asks
 * it for a default record to build the header, with each name put into words by FieldWords, and
 * then writes one row per record. Header and rows line up because RecordFields emits the same
 * names in the same order whatever the record holds. Every cell passes through CsvCell for quoting
 * and formula escaping.
 */
#include "register/RegisterExport.h"

#include <QStringList>

namespace {

// One name per value index. The array is sized by kFieldCount, so an initializer with more names
// than that fails to compile.
const char* const kFieldNames[RegisterRecord::kFieldCount] = { "employee_name", "manager", "department",
    "infraction", "improvement", "consequences", "job_title", "notice_date", "employee_id" };

// Names with fixed wording for people. Any name not listed here goes through FieldWords's generic
// rule instead.
const char* const kWords[][2] = { { "record", "Record" }, { "kind", "Kind" },
    { "recorded_utc", "Recorded (UTC)" }, { "local_date", "Date" }, { "employee_name", "Employee name" },
    { "job_title", "Job title" }, { "notice_date", "Date on the notice" }, { "employee_id", "Employee ID" },
    { "size", "Size (bytes)" }, { "file_sha256", "File's SHA-256" },
    { "template_sha256", "Template's SHA-256" }, { "signer", "Signer's fingerprint" },
    { "program_version", "Program version" }, { "host", "Computer" }, { "removed", "Records removed" },
    { "removal_reason", "Reason for the removal" }, { "previous_hash", "Previous record's hash" } };

QString CsvCell(const QString& text)
{
    // A quote, comma, CR or LF would otherwise end or split the cell, so any of them makes the
    // cell quoted.
    bool quote = false;
    for (const QChar ch : text)
        quote = quote || ch == QLatin1Char('"') || ch == QLatin1Char(',') || ch == QLatin1Char('\r')
            || ch == QLatin1Char('\n');
    // A leading "=", "+", "-", "@", tab or CR gets an apostrophe, and the cell is then quoted as
    // well. For example, -5 becomes "'-5" in the output.
    const bool formula = !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front());
    QString cell = formula ? QLatin1Char('\'') + text : text;
    if (!quote && !formula)
        return cell;
    // Embedded quotes are doubled: a"b becomes "a""b".
    cell.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
}

} // namespace

QList<QPair<QString, QString>> RecordFields(const RegisterRecord& r)
{
    QList<QPair<QString, QString>> f;
    // The record number and kind lead each row, ahead of the kFieldCount value fields.
    f << qMakePair(QStringLiteral("record"), QString::number(r.id))
      << qMakePair(QStringLiteral("kind"), r.kind) << qMakePair(QStringLiteral("recorded_utc"), r.recordedUtc)
      << qMakePair(QStringLiteral("local_date"), r.localDate);
    // values.value(i) yields an empty string past the end of the list. A record with fewer values
    // than kFieldCount still gives the same number of pairs.
    for (int i = 0; i < RegisterRecord::kFieldCount; ++i)
        f << qMakePair(QLatin1String(kFieldNames[i]), r.values.value(i));
    // A notice with no template path shows "built-in". Other kinds with an empty path stay empty.
    // A markedId of 0 gives an empty cell rather than "0".
    f << qMakePair(QStringLiteral("file"), r.filePath) << qMakePair(QStringLiteral("format"), r.fileFormat)
      << qMakePair(QStringLiteral("size"), QString::number(r.fileSize))
      << qMakePair(QStringLiteral("file_sha256"), r.fileSha256)
      << qMakePair(QStringLiteral("template"),
             r.templatePath.isEmpty() && r.kind == RegisterRecord::kNotice ? QStringLiteral("built-in")
                                                                           : r.templatePath)
      << qMakePair(QStringLiteral("template_sha256"), r.templateSha256)
      << qMakePair(QStringLiteral("signer"), r.signerFingerprint)
      << qMakePair(QStringLiteral("level"), r.level) << qMakePair(QStringLiteral("offences"), r.offences)
      << qMakePair(QStringLiteral("expiry"), r.expiryDate) << qMakePair(QStringLiteral("status"), r.status)
      << qMakePair(QStringLiteral("mark"), r.mark)
      << qMakePair(QStringLiteral("marked"), r.markedId ? QString::number(r.markedId) : QString())
      << qMakePair(QStringLiteral("mark_date"), r.markDate) << qMakePair(QStringLiteral("witness"), r.witness)
      << qMakePair(QStringLiteral("copy_sha256"), r.copySha256)
      << qMakePair(QStringLiteral("copy"), r.copyPath)
      << qMakePair(QStringLiteral("program_version"), r.programVersion)
      << qMakePair(QStringLiteral("login"), r.login) << qMakePair(QStringLiteral("host"), r.host)
      << qMakePair(QStringLiteral("removed"), QString::number(r.removedCount))
      << qMakePair(QStringLiteral("removal_reason"), r.removalReason)
      << qMakePair(QStringLiteral("previous_hash"), r.previousHash)
      << qMakePair(QStringLiteral("hash"), r.hash);
    return f;
}

QString FieldWords(const QString& name)
{
    // A linear search over the short table; the first match wins.
    for (const auto& words : kWords)
        if (name == QLatin1String(words[0]))
            return QLatin1String(words[1]);
    // The fallback turns underscores into spaces and capitalises only the first letter:
    // "copy_sha256" becomes "Copy sha256".
    QString text = name;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QByteArray RecordsCsv(const QList<RegisterRecord>& records)
{
    QStringList heads;
    // The header comes from a default record, so an empty list still produces a header row and
    // nothing else.
    for (const auto& f : RecordFields(RegisterRecord()))
        heads << CsvCell(FieldWords(f.first));
    // A U+FEFF byte-order mark goes first, and every row, the header included, ends in CRLF.
    QString out = QChar(0xFEFF) + heads.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const RegisterRecord& r : records) {
        QStringList cells;
        for (const auto& f : RecordFields(r))
            cells << CsvCell(f.second);
        out += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    // The whole text is encoded as UTF-8 only once, at the end.
    return out.toUtf8();
}
