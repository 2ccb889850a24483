#include "register/NoticeRegister.h"

#include "core/SystemError.h"
#include "register/SqliteDialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QVariant>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The schema, one numbered step per release that changed it; a file is brought from its
// version to the last by running the steps after it, each in the transaction that sets
// the new version.
const QList<QStringList> kMigrations = {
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
        QStringLiteral("CREATE INDEX register_entry_employee ON register_entry (employee_key, recorded_utc)"),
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
};

const QString kColumns = QStringLiteral(
    "id, kind, recorded_utc, local_date, employee_name, manager, department, infraction, improvement,"
    " consequences, job_title, notice_date, employee_id, file_path, file_format, file_size, file_sha256,"
    " template_path, template_sha256, program_version, login, host, removed_count, removal_reason,"
    " removed_digest, previous_hash, hash");

RegisterRecord ReadRecord(const QSqlQuery& q)
{
    RegisterRecord r;
    int c = 0;
    r.id = q.value(c++).toLongLong();
    r.kind = q.value(c++).toString();
    r.recordedUtc = q.value(c++).toString();
    r.localDate = q.value(c++).toString();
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
    return r;
}

const QString kSummaryColumns = QStringLiteral(
    "id, kind, local_date, employee_name, manager, department, infraction, job_title, notice_date, employee_id,"
    " file_path, file_size");

RegisterRecord ReadSummary(const QSqlQuery& q)
{
    RegisterRecord r;
    r.id = q.value(0).toLongLong();
    r.kind = q.value(1).toString();
    r.localDate = q.value(2).toString();
    r.values = QStringList { q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
        q.value(6).toString(), QString(), QString(), q.value(7).toString(), q.value(8).toString(),
        q.value(9).toString() };
    r.filePath = q.value(10).toString();
    r.fileSize = q.value(11).toLongLong();
    return r;
}

QString Escaped(const QString& text)
{
    QString out;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('%') || ch == QLatin1Char('_') || ch == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += ch;
    }
    return out;
}

// Ends a write transaction that failed: nothing of it stays.
void RollBack(QSqlDatabase& db)
{
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
}

std::atomic<int> g_connections { 0 };

} // namespace

NoticeRegister::NoticeRegister(const QString& path)
    : m_path(path), m_connection(QStringLiteral("brindlemark-register-%1").arg(++g_connections))
{
}

NoticeRegister::~NoticeRegister()
{
    if (QSqlDatabase::contains(m_connection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            if (m_open)
                SqliteDialect::checkpoint(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QString NoticeRegister::defaultPath()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/brindlemark/register.sqlite");
}

QString NoticeRegister::utcStamp(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

bool NoticeRegister::fail(const QString& reason)
{
    m_error = reason;
    return false;
}

bool NoticeRegister::open(bool create)
{
    if (m_open)
        return true;
    m_error.clear();
    const QFileInfo info(m_path);
    if (!info.exists()) {
        if (!create)
            return fail(QStringLiteral("there is no register yet"));
        // The folder and the file are the user's alone.
        const QString folder = info.absolutePath();
        if (!QFileInfo(folder).isDir()) {
            QDir().mkpath(QFileInfo(folder).absolutePath());
            if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
                return fail(SystemErrorText(errno));
        }
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return fail(SystemErrorText(errno));
        if (fd >= 0)
            ::close(fd);
    } else if (info.isDir()) {
        return fail(QStringLiteral("it is a folder"));
    }

    QSqlDatabase db = QSqlDatabase::contains(m_connection)
        ? QSqlDatabase::database(m_connection, false)
        : QSqlDatabase::addDatabase(QLatin1String(SqliteDialect::kDriver), m_connection);
    if (!db.isValid())
        return fail(QStringLiteral("the SQLite driver of Qt is not installed (libqt6sql6-sqlite)"));
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteDialect::kBusyTimeoutMs));
    if (!db.open())
        return fail(SqliteDialect::reason(db.lastError()));
    QString error = SqliteDialect::configure(db);
    if (error.isEmpty() && !migrate())
        error = m_error;
    if (!error.isEmpty()) {
        db.close();
        return fail(error);
    }
    m_open = true;
    return true;
}

bool NoticeRegister::migrate()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QString error;
    int version = SqliteDialect::schemaVersion(db, &error);
    if (version < 0)
        return fail(error);
    if (version < kMigrations.size()) {
        error = SqliteDialect::beginWrite(db);
        if (!error.isEmpty())
            return fail(error);
        // Read again under the lock: another program may have created or migrated it
        // meanwhile. Someone else's tables are checked before anything is written.
        version = SqliteDialect::schemaVersion(db, &error);
        if (version < 0 || version > kMigrations.size()) {
            RollBack(db);
            return version < 0 ? fail(error) : fail(QStringLiteral("it was written by a newer version of Brindlemark"));
        }
        if (version == 0 && SqliteDialect::holdsOtherTables(db)) {
            RollBack(db);
            return fail(QStringLiteral("the file is a database of another program"));
        }
        for (int step = version; step < kMigrations.size() && error.isEmpty(); ++step) {
            for (const QString& statement : kMigrations[step]) {
                QSqlQuery q(db);
                if (!q.exec(statement)) {
                    error = SqliteDialect::reason(q.lastError());
                    break;
                }
            }
            if (error.isEmpty())
                error = SqliteDialect::setSchemaVersion(db, step + 1);
        }
        QSqlQuery commit(db);
        if (error.isEmpty() && !commit.exec(QStringLiteral("COMMIT")))
            error = SqliteDialect::reason(commit.lastError());
        if (!error.isEmpty()) {
            RollBack(db);
            return fail(error);
        }
    } else if (version > kMigrations.size()) {
        return fail(QStringLiteral("it was written by a newer version of Brindlemark"));
    }
    // Only now that the file is known to be a register.
    error = SqliteDialect::useWriteAheadLog(db);
    if (!error.isEmpty())
        return fail(error);
    return true;
}

bool NoticeRegister::readHead(qint64* id, QString* hash)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SELECT id, hash FROM register_entry ORDER BY id DESC LIMIT 1")))
        return fail(SqliteDialect::reason(q.lastError()));
    *id = 0;
    hash->clear();
    if (q.next()) {
        *id = q.value(0).toLongLong();
        *hash = q.value(1).toString();
    }
    return true;
}

bool NoticeRegister::add(RegisterRecord& record)
{
    QList<RegisterRecord> one { record };
    if (!addAll(one))
        return false;
    record = one.front();
    return true;
}

bool NoticeRegister::addAll(QList<RegisterRecord>& records)
{
    if (!open())
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QString error = SqliteDialect::beginWrite(db);
    if (!error.isEmpty())
        return fail(error);
    qint64 head = 0;
    QString headHash;
    if (!readHead(&head, &headHash)) {
        RollBack(db);
        return false;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO register_entry (") + kColumns
        + QStringLiteral(", employee_key, employee_search) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                         " ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // The columns want text: QString() would bind as NULL.
    auto text = [](const QString& s) { return s.isNull() ? QStringLiteral("") : s; };
    for (RegisterRecord& record : records) {
        record.id = ++head;
        record.previousHash = headHash;
        record.hash = record.contentHash();
        headHash = record.hash;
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
        q.bindValue(c++, text(EmployeeKey(record.employeeId())));
        q.bindValue(c++, EmployeeKey(record.employeeName()) + QLatin1Char('\n') + EmployeeKey(record.employeeId()));
        if (!q.exec()) {
            error = SqliteDialect::reason(q.lastError());
            RollBack(db);
            return fail(error);
        }
    }
    QSqlQuery commit(db);
    if (!commit.exec(QStringLiteral("COMMIT"))) {
        error = SqliteDialect::reason(commit.lastError());
        RollBack(db);
        return fail(error);
    }
    return true;
}

bool NoticeRegister::list(const Filter& filter, QList<RegisterRecord>* records)
{
    records->clear();
    if (!open(false))
        return false;
    QString sql = QStringLiteral("SELECT ") + (filter.summary ? kSummaryColumns : kColumns)
        + QStringLiteral(" FROM register_entry WHERE 1 = 1");
    QVariantList values;
    if (filter.noticesOnly) {
        sql += QStringLiteral(" AND kind = ?");
        values << RegisterRecord::kNotice;
    }
    if (!filter.employee.trimmed().isEmpty()) {
        sql += QStringLiteral(" AND id IN (SELECT id FROM register_entry WHERE employee_search LIKE ? ESCAPE '\\')");
        values << QString(QLatin1Char('%') + Escaped(EmployeeKey(filter.employee)) + QLatin1Char('%'));
    }
    if (!filter.sinceDate.isEmpty()) {
        sql += QStringLiteral(" AND local_date >= ?");
        values << filter.sinceDate;
    }
    if (!filter.untilDate.isEmpty()) {
        sql += QStringLiteral(" AND local_date <= ?");
        values << filter.untilDate;
    }
    sql += QStringLiteral(" ORDER BY id DESC");
    if (filter.limit >= 0) {
        sql += QStringLiteral(" LIMIT ?");
        values << filter.limit;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        return fail(SqliteDialect::reason(q.lastError()));
    while (q.next())
        records->append(filter.summary ? ReadSummary(q) : ReadRecord(q));
    if (q.lastError().isValid())
        return fail(SqliteDialect::reason(q.lastError()));
    return true;
}

bool NoticeRegister::find(qint64 id, RegisterRecord* record)
{
    if (!open(false))
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM register_entry WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec())
        return fail(SqliteDialect::reason(q.lastError()));
    if (!q.next()) {
        m_error.clear();
        return false;
    }
    *record = ReadRecord(q);
    return true;
}

bool NoticeRegister::noticesFor(const QString& employeeId, const QDateTime& sinceUtc, QList<RegisterRecord>* records)
{
    records->clear();
    if (!open(false))
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ") + kColumns
        + QStringLiteral(" FROM register_entry WHERE employee_key = ? AND recorded_utc >= ? AND kind = ? ORDER BY id"));
    q.addBindValue(EmployeeKey(employeeId));
    q.addBindValue(utcStamp(sinceUtc));
    q.addBindValue(RegisterRecord::kNotice);
    if (!q.exec())
        return fail(SqliteDialect::reason(q.lastError()));
    while (q.next())
        records->append(ReadRecord(q));
    return true;
}

bool NoticeRegister::verify(Verification* result)
{
    *result = Verification();
    if (!open(false))
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // One snapshot for both tables, so that an erasure meanwhile is seen whole or not at all.
    if (!db.transaction())
        return fail(SqliteDialect::reason(db.lastError()));

    struct Link
    {
        qint64 id;
        QString previousHash;
        QString hash;
        const RegisterRecord* record; // nullptr: a removed entry's link
    };
    QList<RegisterRecord> entries;
    QHash<qint64, QList<RemovedLink>> removedBy;
    QList<Link> chain;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM register_entry ORDER BY id"))) {
            db.rollback();
            return fail(SqliteDialect::reason(q.lastError()));
        }
        while (q.next())
            entries.append(ReadRecord(q));
        QSqlQuery links(db);
        links.setForwardOnly(true);
        if (!links.exec(QStringLiteral("SELECT id, previous_hash, hash, removal_id FROM removed_link ORDER BY id"))) {
            db.rollback();
            return fail(SqliteDialect::reason(links.lastError()));
        }
        while (links.next()) {
            const RemovedLink l { links.value(0).toLongLong(), links.value(1).toString(), links.value(2).toString() };
            removedBy[links.value(3).toLongLong()].append(l);
            chain.append({ l.id, l.previousHash, l.hash, nullptr });
        }
    }
    db.rollback();
    for (const RegisterRecord& r : entries)
        chain.append({ r.id, r.previousHash, r.hash, &r });
    std::sort(chain.begin(), chain.end(), [](const Link& a, const Link& b) { return a.id < b.id; });

    auto finding = [result](qint64 id, const QString& text) { result->findings.append({ id, text }); };
    qint64 expected = 1;
    QString previousHash;
    for (const Link& link : chain) {
        if (link.id == expected - 1) {
            finding(link.id, QStringLiteral("record %1 appears twice").arg(link.id));
            continue;
        }
        if (link.id > expected) {
            finding(expected,
                link.id == expected + 1
                    ? QStringLiteral("record %1 is missing: it was deleted outside the program").arg(expected)
                    : QStringLiteral("records %1 to %2 are missing: they were deleted outside the program")
                          .arg(expected)
                          .arg(link.id - 1));
        } else if (link.previousHash != previousHash) {
            finding(link.id, QStringLiteral("record %1 does not follow the record before it").arg(link.id));
        }
        if (link.record) {
            const RegisterRecord& r = *link.record;
            if (r.contentHash() != r.hash)
                finding(r.id, QStringLiteral("record %1 was changed outside the program").arg(r.id));
            if (r.kind == RegisterRecord::kRemoval) {
                const QList<RemovedLink> removed = removedBy.value(r.id);
                if (removed.size() != r.removedCount || RemovedDigest(removed) != r.removedDigest)
                    finding(r.id,
                        QStringLiteral("record %1: what it removed was changed outside the program").arg(r.id));
            }
        }
        previousHash = link.hash;
        expected = link.id + 1;
    }
    result->entries = entries.size();

    for (const RegisterRecord& r : entries) {
        if (r.kind != RegisterRecord::kNotice)
            continue;
        ++result->files;
        FileStatus status = FileStatus::Unchanged;
        if (!QFileInfo::exists(r.filePath)) {
            status = FileStatus::Missing;
            finding(r.id, QStringLiteral("record %1: the file %2 is missing").arg(r.id).arg(r.filePath));
        } else if (FileSha256(r.filePath) != r.fileSha256) {
            status = FileStatus::Changed;
            finding(r.id,
                QStringLiteral("record %1: the file %2 was changed since it was recorded").arg(r.id).arg(r.filePath));
        }
        result->fileStatus.insert(r.id, status);
    }
    return true;
}

qint64 NoticeRegister::forget(const QString& employeeId, const QString& login, const QString& host)
{
    // The removal names no one: the employee's ID would outlive the erasure.
    return removeWhere(QStringLiteral("employee_key = ?"), { EmployeeKey(employeeId) },
        QStringLiteral("erasure of one employee's notices"), login, host);
}

qint64 NoticeRegister::purge(const QDateTime& beforeUtc, const QString& why, const QString& login, const QString& host)
{
    return removeWhere(QStringLiteral("recorded_utc < ?"), { utcStamp(beforeUtc) }, why, login, host);
}

qint64 NoticeRegister::removeWhere(const QString& condition, const QList<QVariant>& values, const QString& why,
    const QString& login, const QString& host)
{
    if (!open(false))
        return -1;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QString error = SqliteDialect::beginWrite(db);
    if (!error.isEmpty())
        return fail(error), -1;
    auto abandon = [&](const QSqlQuery& q) {
        const QString reason = SqliteDialect::reason(q.lastError());
        RollBack(db);
        fail(reason);
        return qint64(-1);
    };

    QList<RemovedLink> links;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT id, previous_hash, hash FROM register_entry WHERE kind = ? AND ") + condition
            + QStringLiteral(" ORDER BY id"));
        q.addBindValue(RegisterRecord::kNotice);
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec())
            return abandon(q);
        while (q.next())
            links.append({ q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString() });
    }
    if (links.isEmpty()) {
        RollBack(db);
        return 0;
    }

    qint64 head = 0;
    QString headHash;
    if (!readHead(&head, &headHash)) {
        RollBack(db);
        return -1;
    }
    const QDateTime now = QDateTime::currentDateTime();
    RegisterRecord removal;
    removal.kind = RegisterRecord::kRemoval;
    removal.recordedUtc = utcStamp(now);
    removal.localDate = now.date().toString(Qt::ISODate);
    for (int i = 0; i < RegisterRecord::kFieldCount; ++i)
        removal.values << QString();
    removal.login = login;
    removal.host = host;
    removal.removedCount = links.size();
    removal.removalReason = why;
    removal.removedDigest = RemovedDigest(links);
    removal.id = head + 1;
    removal.previousHash = headHash;
    removal.hash = removal.contentHash();

    // The removal first: the links refer to it.
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO register_entry (") + kColumns
            + QStringLiteral(", employee_key, employee_search) VALUES (?, ?, ?, ?, '', '', '', '', '', '', '', '', '',"
                             " '', '', 0, '', '', '', '', ?, ?, ?, ?, ?, ?, ?, '', '')"));
        q.addBindValue(removal.id);
        q.addBindValue(removal.kind);
        q.addBindValue(removal.recordedUtc);
        q.addBindValue(removal.localDate);
        q.addBindValue(login.isNull() ? QStringLiteral("") : login);
        q.addBindValue(host.isNull() ? QStringLiteral("") : host);
        q.addBindValue(removal.removedCount);
        q.addBindValue(why.isNull() ? QStringLiteral("") : why);
        q.addBindValue(removal.removedDigest);
        q.addBindValue(removal.previousHash.isNull() ? QStringLiteral("") : removal.previousHash);
        q.addBindValue(removal.hash);
        if (!q.exec())
            return abandon(q);
    }
    QSqlQuery link(db);
    link.prepare(QStringLiteral("INSERT INTO removed_link (id, previous_hash, hash, removal_id) VALUES (?, ?, ?, ?)"));
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM register_entry WHERE id = ?"));
    for (const RemovedLink& l : links) {
        link.bindValue(0, l.id);
        link.bindValue(1, l.previousHash);
        link.bindValue(2, l.hash);
        link.bindValue(3, removal.id);
        if (!link.exec())
            return abandon(link);
        remove.bindValue(0, l.id);
        if (!remove.exec())
            return abandon(remove);
    }
    QSqlQuery commit(db);
    if (!commit.exec(QStringLiteral("COMMIT")))
        return abandon(commit);
    return links.size();
}
