/*
 * Holds the register's schema and the single positional mapping between RegisterRecord and the
 * register_entry columns. migrations() lists the statements of each schema version. kColumns names
 * the columns in the order readRecord() reads them and bindRecord() binds them, and
 * insertStatement() adds one placeholder per column plus the three key columns that keys()
 * derives. readSummary() reads the shorter kSummaryColumns list, and escaped() prepares user text
 * for LIKE searches. Adding or reordering a column means changing kColumns, readRecord(),
 * bindRecord() and the placeholder count together.
 */
#include "register/RegisterSql.h"

#include <QSqlQuery>
#include <QVariant>

namespace RegisterSql {

const QList<QStringList>& migrations()
{
    // This is a function-local static, built on the first call; index 0 holds step 1, index 1
    // holds step 2, and so on. Every column added after step 1 is NOT NULL with a default of '' or
    // 0, so rows written before that step read as empty text or zero. Those are the values the
    // hashes skip for older records.
    static const QList<QStringList> steps = {
        // 1: the first register.
        {
            QStringLiteral("CREATE TABLE register_entry ("
                           " id BIGINT NOT NULL PRIMARY KEY,"
                           " kind VARCHAR(16) NOT NULL,"
                           " recorded_utc VARCHAR(32) NOT NULL,"
                           " local_date VARCHAR(10) NOT NULL,"
                           " employee_name TEXT NOT NULL,"
                           " manager TEXT NOT NULL,"
                           " department TEXT NOT NULL,"
                           " infraction TEXT NOT NULL,"
                           " improvement TEXT NOT NULL,"
                           " consequences TEXT NOT NULL,"
                           " job_title TEXT NOT NULL,"
                           " notice_date TEXT NOT NULL,"
                           " employee_id TEXT NOT NULL,"
                           " employee_key TEXT NOT NULL,"
                           " employee_search TEXT NOT NULL,"
                           " file_path TEXT NOT NULL,"
                           " file_format VARCHAR(8) NOT NULL,"
                           " file_size BIGINT NOT NULL,"
                           " file_sha256 VARCHAR(64) NOT NULL,"
                           " template_path TEXT NOT NULL,"
                           " template_sha256 VARCHAR(64) NOT NULL,"
                           " program_version VARCHAR(32) NOT NULL,"
                           " login TEXT NOT NULL,"
                           " host TEXT NOT NULL,"
                           " removed_count BIGINT NOT NULL,"
                           " removal_reason TEXT NOT NULL,"
                           " removed_digest VARCHAR(64) NOT NULL,"
                           " previous_hash VARCHAR(64) NOT NULL,"
                           " hash VARCHAR(64) NOT NULL)"),
            QStringLiteral(
                "CREATE INDEX register_entry_employee ON register_entry (employee_key, recorded_utc)"),
            QStringLiteral("CREATE INDEX register_entry_recorded ON register_entry (recorded_utc)"),
            QStringLiteral("CREATE TABLE removed_link ("
                           " id BIGINT NOT NULL PRIMARY KEY,"
                           " previous_hash VARCHAR(64) NOT NULL,"
                           " hash VARCHAR(64) NOT NULL,"
                           " removal_id BIGINT NOT NULL REFERENCES register_entry (id))"),
        },
        // 2: finding an employee by a part of the name or ID reads this index, not every record.
        {
            QStringLiteral("CREATE INDEX register_entry_search ON register_entry (employee_search, id)"),
        },
        // 3: the keyed chain: the register's name (its key's), where the key's hashes begin and
        // the chain's end, which removing the newest records does not move back; each record's
        // origin, by which a queued record is sent once; an erasure finds a name.
        {
            QStringLiteral(
                "CREATE TABLE register_meta (name VARCHAR(32) NOT NULL PRIMARY KEY, value TEXT NOT NULL)"),
            QStringLiteral("ALTER TABLE register_entry ADD COLUMN origin VARCHAR(64) NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE register_entry ADD COLUMN name_key TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("CREATE INDEX register_entry_name ON register_entry (name_key, id)"),
            QStringLiteral("CREATE INDEX register_entry_origin ON register_entry (origin)"),
        },
        // 4: the certificate a signed PDF was signed with.
        {
            QStringLiteral(
                "ALTER TABLE register_entry ADD COLUMN signer_fingerprint VARCHAR(128) NOT NULL DEFAULT ''"),
        },
        // 5: a notice's warning level, offences and expiry; marks (acknowledged, refused,
        // appealed, ...), each a record of its own naming the notice it is about.
        {
            QStringLiteral(
                "ALTER TABLE register_entry ADD COLUMN warning_level VARCHAR(8) NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE register_entry ADD COLUMN offences TEXT NOT NULL DEFAULT ''"),
            QStringLiteral(
                "ALTER TABLE register_entry ADD COLUMN expiry_date VARCHAR(10) NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE register_entry ADD COLUMN mark VARCHAR(16) NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE register_entry ADD COLUMN marked_id BIGINT NOT NULL DEFAULT 0"),
            QStringLiteral("ALTER TABLE register_entry ADD COLUMN mark_date VARCHAR(10) NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE register_entry ADD COLUMN witness TEXT NOT NULL DEFAULT ''"),
            QStringLiteral(
                "ALTER TABLE register_entry ADD COLUMN copy_sha256 VARCHAR(64) NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE register_entry ADD COLUMN copy_path TEXT NOT NULL DEFAULT ''"),
            // Only the marks: a notice's recording writes no page of it. Queries say
            // "marked_id > 0" for it to be used.
            QStringLiteral(
                "CREATE INDEX register_entry_marked ON register_entry (marked_id, id) WHERE marked_id > 0"),
        },
    };
    return steps;
}

// These are 38 columns, in the exact order readRecord() advances through them and bindRecord()
// binds them; the nine from employee_name to employee_id are the record's values in field order.
const QString kColumns = QStringLiteral(
    "id, kind, recorded_utc, local_date, employee_name, manager, department, infraction, improvement,"
    " consequences, job_title, notice_date, employee_id, file_path, file_format, file_size, file_sha256,"
    " template_path, template_sha256, program_version, login, host, removed_count, removal_reason,"
    " removed_digest, previous_hash, hash, origin, signer_fingerprint, warning_level, offences, expiry_date,"
    " mark, marked_id, mark_date, witness, copy_sha256, copy_path");

// These 17 columns are read by index in readSummary(); improvement, consequences and the hashes
// are not among them.
const QString kSummaryColumns = QStringLiteral("id, kind, local_date, employee_name, manager, department, "
                                               "infraction, job_title, notice_date, employee_id,"
                                               " file_path, file_size, removed_count, removal_reason,"
                                               " warning_level, offences, expiry_date");

// These are bound after kColumns in insertStatement(), in the order keys() returns them.
const QString kKeyColumns = QStringLiteral("employee_key, employee_search, name_key");

RegisterRecord readRecord(const QSqlQuery& q)
{
    RegisterRecord r;
    // The cursor c advances once per column, so any column added to kColumns must be read here at
    // the same position.
    int c = 0;
    r.id = q.value(c++).toLongLong();
    r.kind = q.value(c++).toString();
    r.recordedUtc = q.value(c++).toString();
    r.localDate = q.value(c++).toString();
    // This appends to the record's empty values list, giving exactly nine values.
    for (int i = 0; i < RegisterRecord::kFieldCount; ++i)
        r.values << q.value(c++).toString();
    r.filePath = q.value(c++).toString();
    r.fileFormat = q.value(c++).toString();
    r.fileSize = q.value(c++).toLongLong();
    r.fileSha256 = q.value(c++).toString();
    r.templatePath = q.value(c++).toString();
    r.templateSha256 = q.value(c++).toString();
    r.programVersion = q.value(c++).toString();
    r.login = q.value(c++).toString();
    r.host = q.value(c++).toString();
    r.removedCount = q.value(c++).toLongLong();
    r.removalReason = q.value(c++).toString();
    r.removedDigest = q.value(c++).toString();
    r.previousHash = q.value(c++).toString();
    r.hash = q.value(c++).toString();
    r.origin = q.value(c++).toString();
    r.signerFingerprint = q.value(c++).toString();
    r.level = q.value(c++).toString();
    r.offences = q.value(c++).toString();
    r.expiryDate = q.value(c++).toString();
    r.mark = q.value(c++).toString();
    r.markedId = q.value(c++).toLongLong();
    r.markDate = q.value(c++).toString();
    r.witness = q.value(c++).toString();
    r.copySha256 = q.value(c++).toString();
    r.copyPath = q.value(c++).toString();
    return r;
}

RegisterRecord readSummary(const QSqlQuery& q)
{
    RegisterRecord r;
    // The fixed indexes here follow kSummaryColumns, not kColumns.
    r.id = q.value(0).toLongLong();
    r.kind = q.value(1).toString();
    r.localDate = q.value(2).toString();
    // Improvement and consequences are left empty at positions 4 and 5, so job title, date and ID
    // keep their field positions and employeeId() still reads index 8.
    r.values = QStringList { q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
        q.value(6).toString(), QString(), QString(), q.value(7).toString(), q.value(8).toString(),
        q.value(9).toString() };
    r.filePath = q.value(10).toString();
    r.fileSize = q.value(11).toLongLong();
    r.removedCount = q.value(12).toLongLong();
    r.removalReason = q.value(13).toString();
    // Records read this way carry no hash, origin, template or mark, so they cannot be used to
    // recompute hashes.
    r.level = q.value(14).toString();
    r.offences = q.value(15).toString();
    r.expiryDate = q.value(16).toString();
    return r;
}

QString insertStatement()
{
    QStringList places;
    // There are 41 places: the 38 columns of kColumns plus the 3 of kKeyColumns, the same count
    // bindRecord() binds.
    for (int i = 0; i < 41; ++i)
        places << QStringLiteral("?");
    // The placeholders are positional, so bindRecord() must bind in exactly this column order.
    return QStringLiteral("INSERT INTO register_entry (") + kColumns + QStringLiteral(", ") + kKeyColumns
        + QStringLiteral(") VALUES (") + places.join(QStringLiteral(", ")) + QLatin1Char(')');
}

void bindRecord(QSqlQuery& q, const RegisterRecord& record)
{
    // The columns want text: QString() would bind as NULL.
    auto text = [](const QString& s) { return s.isNull() ? QStringLiteral("") : s; };
    // The indexes run from 0 to 37 for kColumns and from 38 to 40 for the keys.
    int c = 0;
    q.bindValue(c++, record.id);
    q.bindValue(c++, text(record.kind));
    q.bindValue(c++, text(record.recordedUtc));
    q.bindValue(c++, text(record.localDate));
    for (int i = 0; i < RegisterRecord::kFieldCount; ++i)
        q.bindValue(c++, text(record.values.value(i)));
    q.bindValue(c++, text(record.filePath));
    q.bindValue(c++, text(record.fileFormat));
    q.bindValue(c++, record.fileSize);
    q.bindValue(c++, text(record.fileSha256));
    q.bindValue(c++, text(record.templatePath));
    q.bindValue(c++, text(record.templateSha256));
    q.bindValue(c++, text(record.programVersion));
    q.bindValue(c++, text(record.login));
    q.bindValue(c++, text(record.host));
    q.bindValue(c++, record.removedCount);
    q.bindValue(c++, text(record.removalReason));
    q.bindValue(c++, text(record.removedDigest));
    q.bindValue(c++, text(record.previousHash));
    q.bindValue(c++, text(record.hash));
    q.bindValue(c++, text(record.origin));
    q.bindValue(c++, text(record.signerFingerprint));
    q.bindValue(c++, text(record.level));
    q.bindValue(c++, text(record.offences));
    q.bindValue(c++, text(record.expiryDate));
    q.bindValue(c++, text(record.mark));
    q.bindValue(c++, record.markedId);
    q.bindValue(c++, text(record.markDate));
    q.bindValue(c++, text(record.witness));
    q.bindValue(c++, text(record.copySha256));
    q.bindValue(c++, text(record.copyPath));
    // keys() returns three strings in both of its branches, filling positions 38, 39 and 40.
    for (const QString& key : keys(record))
        q.bindValue(c++, key);
}

QStringList keys(const RegisterRecord& record)
{
    // Removals and marks store empty keys, so their rows hold no employee key.
    if (record.kind != RegisterRecord::kNotice)
        return { QStringLiteral(""), QStringLiteral(""), QStringLiteral("") };
    // Never NULL: the columns want text.
    const QString id = EmployeeKey(record.employeeId()) + QStringLiteral("");
    const QString name = EmployeeKey(record.employeeName()) + QStringLiteral("");
    // employee_search joins name and ID with a newline, so one column, indexed with id, serves
    // searches by part of either: "Ann Lee" with "E-7" gives "ann lee" and "e-7" on two lines.
    return { id, name + QLatin1Char('\n') + id, name };
}

QString escaped(const QString& text)
{
    // Each %, _ and backslash gets a backslash in front, so it matches only itself: 5%_a becomes
    // 5\%\_a.
    QString out;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('%') || ch == QLatin1Char('_') || ch == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += ch;
    }
    return out;
}

} // namespace RegisterSql
