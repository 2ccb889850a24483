#include "register/RegisterExport.h"

#include <QStringList>

namespace {

const char* const kFieldNames[RegisterRecord::kFieldCount] = { "employee_name", "manager", "department",
    "infraction", "improvement", "consequences", "job_title", "notice_date", "employee_id" };

QString CsvCell(const QString& text, bool forSpreadsheet)
{
    bool quote = false;
    for (const QChar ch : text)
        quote = quote || ch == QLatin1Char('"') || ch == QLatin1Char(',') || ch == QLatin1Char('\r')
            || ch == QLatin1Char('\n');
    const bool formula = forSpreadsheet && !text.isEmpty()
        && (text.front() == QLatin1Char('=') || text.front() == QLatin1Char('+')
            || text.front() == QLatin1Char('@'));
    QString cell = formula ? QLatin1Char('\'') + text : text;
    if (!quote && !formula)
        return cell;
    cell.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
}

} // namespace

QList<QPair<QString, QString>> RecordFields(const RegisterRecord& r)
{
    QList<QPair<QString, QString>> f;
    f << qMakePair(QStringLiteral("record"), QString::number(r.id))
      << qMakePair(QStringLiteral("kind"), r.kind) << qMakePair(QStringLiteral("recorded_utc"), r.recordedUtc)
      << qMakePair(QStringLiteral("local_date"), r.localDate);
    for (int i = 0; i < RegisterRecord::kFieldCount; ++i)
        f << qMakePair(QLatin1String(kFieldNames[i]), r.values.value(i));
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

QByteArray RecordsCsv(const QList<RegisterRecord>& records, bool forSpreadsheet)
{
    QStringList heads;
    for (const auto& f : RecordFields(RegisterRecord()))
        heads << f.first;
    QString out = heads.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const RegisterRecord& r : records) {
        QStringList cells;
        for (const auto& f : RecordFields(r))
            cells << CsvCell(f.second, forSpreadsheet);
        out += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}
