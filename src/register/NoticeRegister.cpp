#include "register/NoticeRegister.h"

#include "core/Discipline.h"
#include "register/RegisterKeyring.h"
#include "register/RegisterSql.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <atomic>

namespace {

std::atomic<int> g_connections { 0 };

// Ends a write transaction that failed: nothing of it stays.
void RollBack(QSqlDatabase& db)
{
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
}

QString Meta(QSqlDatabase& db, const QString& name, QSqlError* failure)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM register_meta WHERE name = ?"));
    q.addBindValue(name);
    if (q.exec() && q.next())
        return q.value(0).toString();
    *failure = q.lastError();
    return {};
}

bool SetMeta(QSqlDatabase& db, const QString& name, const QString& value, QSqlError* failed)
{
    QSqlQuery q(db);
    // The column wants text: QString() would bind as NULL.
    const QString text = value.isNull() ? QStringLiteral("") : value;
    q.prepare(QStringLiteral("UPDATE register_meta SET value = ? WHERE name = ?"));
    q.addBindValue(text);
    q.addBindValue(name);
    if (q.exec() && q.numRowsAffected() == 1)
        return true;
    q.prepare(QStringLiteral("INSERT INTO register_meta (name, value) VALUES (?, ?)"));
    q.addBindValue(name);
    q.addBindValue(text);
    if (q.exec())
        return true;
    *failed = q.lastError();
    return false;
}

} // namespace

NoticeRegister::NoticeRegister(const QString& location)
    : m_store(RegisterStore::at(location))
    , m_connection(QStringLiteral("brindlemark-register-%1").arg(++g_connections))
{
}

NoticeRegister::~NoticeRegister()
{
    close();
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

void NoticeRegister::close()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    QSqlDatabase db = database();
    if (m_open)
        m_store->closing(db, m_store->identity() != RegisterStore::Identity::Same);
    db.close();
    m_open = false;
}

QSqlDatabase NoticeRegister::database() const
{
    return QSqlDatabase::database(m_connection, false);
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

bool NoticeRegister::failQuery(const QSqlQuery& q)
{
    m_busy = m_store->busy(q.lastError());
    return fail(m_store->reason(q.lastError()));
}

void NoticeRegister::setPatience(int milliseconds)
{
    QSqlDatabase db = database();
    m_store->setPatience(db, milliseconds);
}

bool NoticeRegister::open(bool create)
{
    // A register deleted or put back from a backup meanwhile is not read through a
    // connection to what was there.
    if (m_open && (m_writable || !create) && m_store->identity() == RegisterStore::Identity::Same)
        return true;
    close();
    m_error.clear();
    m_busy = false;
    m_empty = false;
    QString error;
    const auto access = create ? RegisterStore::Access::Write : RegisterStore::Access::Read;
    if (!m_store->open(m_connection, access, &error))
        return fail(error);
    if (!migrate(create)) {
        database().close();
        return false;
    }
    m_open = true;
    m_writable = create;
    return true;
}

bool NoticeRegister::migrate(bool create)
{
    QSqlDatabase db = database();
    const QList<QStringList>& steps = RegisterSql::migrations();
    QString error;
    int version = m_store->schemaVersion(db, &error);
    if (version < 0)
        return fail(error);
    if (version > steps.size())
        return fail(QStringLiteral("it was written by a newer version of Brindlemark"));
    if (version == 0 && !create) {
        // An empty file: nothing to read, and nothing is written for a reader.
        if (m_store->holdsOtherTables(db))
            return fail(QStringLiteral("the file is a database of another program"));
        m_empty = true;
        return true;
    }
    if (version < steps.size()) {
        error = m_store->beginWrite(db, &m_busy);
        if (!error.isEmpty())
            return fail(create
                    ? error
                    : QStringLiteral("it was written by an older version of Brindlemark and cannot be "
                                     "brought up to date: %1")
                          .arg(error));
        // Read again under the lock: another program may have created or migrated it
        // meanwhile. Someone else's tables are checked before anything is written.
        version = m_store->schemaVersion(db, &error);
        if (version < 0 || version > steps.size()) {
            RollBack(db);
            return version < 0 ? fail(error)
                               : fail(QStringLiteral("it was written by a newer version of Brindlemark"));
        }
        if (version == 0 && m_store->holdsOtherTables(db)) {
            RollBack(db);
            return fail(QStringLiteral("the file is a database of another program"));
        }
        const bool keyedBefore = version >= 3;
        for (int step = version; step < steps.size() && error.isEmpty(); ++step) {
            for (const QString& statement : steps[step]) {
                QSqlQuery q(db);
                if (!q.exec(statement)) {
                    error = m_store->reason(q.lastError());
                    break;
                }
            }
            if (error.isEmpty())
                error = m_store->setSchemaVersion(db, step + 1);
        }
        m_registerId.clear();
        m_madeKey = false;
        if (error.isEmpty() && !keyedBefore && !startKeyedChain(version == 0))
            error = m_error;
        if (!error.isEmpty() || !commit()) {
            RollBack(db);
            // A key made for a register that did not come to be.
            if (m_madeKey)
                RegisterKeyring::discard(m_registerId);
            return fail(error.isEmpty() ? m_error : error);
        }
    }
    QSqlError failure;
    m_registerId = Meta(db, QStringLiteral("register_id"), &failure);
    m_keyedFrom = Meta(db, QStringLiteral("keyed_from"), &failure).toLongLong();
    if (failure.isValid())
        return fail(m_store->reason(failure));
    if (m_registerId.isEmpty())
        return fail(QStringLiteral("the file is damaged: it does not say which register it is"));
    m_key.clear();
    // Only now that the file is known to be a register.
    error = m_store->ready(db);
    if (!error.isEmpty())
        return fail(error);
    return true;
}

// Part of the migration that brings the keyed chain: the register's name and key, and the
// head. A new register at a place whose anchor knows an earlier one goes on from its end:
// it takes its name (and so its key) and numbers after it, so that verify tells what was lost.
bool NoticeRegister::startKeyedChain(bool created)
{
    QSqlDatabase db = database();
    const RegisterKeyring::Head anchored = RegisterKeyring::anchor(m_store->location());
    Head head;
    QString id;
    if (created && !anchored.registerId.isEmpty()) {
        id = anchored.registerId;
        head = { anchored.lastId, anchored.hash };
        if (anchored.lastId > 0)
            m_news = (m_store->created()
                    ? QStringLiteral("The register %1 was not found: a new one was started after record %2.")
                    : QStringLiteral(
                        "The register %1 held no records: a new one was started after record %2."))
                         .arg(m_store->location())
                         .arg(anchored.lastId);
    } else {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QSqlQuery q(db);
        if (!q.exec(
                QStringLiteral("SELECT MAX(id) FROM (SELECT id FROM register_entry UNION ALL SELECT id FROM "
                               "removed_link) AS every_id"))
            || !q.next())
            return failQuery(q);
        head.id = q.value(0).toLongLong();
        if (head.id > 0) {
            QSqlQuery last(db);
            last.prepare(
                QStringLiteral("SELECT hash FROM register_entry WHERE id = ? UNION ALL SELECT hash FROM "
                               "removed_link WHERE id = ?"));
            last.addBindValue(head.id);
            last.addBindValue(head.id);
            if (!last.exec() || !last.next())
                return failQuery(last);
            head.hash = last.value(0).toString();
        }
        // Records of earlier versions keep their hashes: they are checked without the key.
        QSqlQuery rows(db);
        rows.setForwardOnly(true);
        QSqlQuery update(db);
        update.prepare(
            QStringLiteral("UPDATE register_entry SET employee_key = ?, employee_search = ?, name_key = ? "
                           "WHERE id = ?"));
        if (!rows.exec(
                QStringLiteral("SELECT ") + RegisterSql::kColumns + QStringLiteral(" FROM register_entry")))
            return failQuery(rows);
        QList<RegisterRecord> all;
        while (rows.next())
            all << RegisterSql::readRecord(rows);
        if (rows.lastError().isValid())
            return failQuery(rows);
        for (const RegisterRecord& r : all) {
            const QStringList keys = RegisterSql::keys(r);
            for (int i = 0; i < keys.size(); ++i)
                update.bindValue(i, keys[i]);
            update.bindValue(3, r.id);
            if (!update.exec())
                return failQuery(update);
        }
    }
    QString error;
    m_registerId = id;
    m_madeKey = !QFileInfo::exists(RegisterKeyring::keyPath(id));
    if (RegisterKeyring::key(id, true, &error).isEmpty())
        return fail(QStringLiteral("the register cannot be given a key: %1").arg(error));
    QSqlError failed;
    if (!SetMeta(db, QStringLiteral("register_id"), id, &failed)
        || !SetMeta(db, QStringLiteral("keyed_from"), QString::number(head.id + 1), &failed)
        || !SetMeta(db, QStringLiteral("last_id"), QString::number(head.id), &failed)
        || !SetMeta(db, QStringLiteral("last_hash"), head.hash, &failed))
        return fail(m_store->reason(failed));
    return true;
}

bool NoticeRegister::commit()
{
    QSqlDatabase db = database();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("COMMIT")))
        return failQuery(q);
    m_store->committed(db);
    return true;
}

bool NoticeRegister::chainKey(bool create)
{
    if (!m_key.isEmpty())
        return true;
    QString error;
    m_key = RegisterKeyring::key(m_registerId, create, &error);
    if (m_key.isEmpty())
        return fail(error);
    return true;
}

// Whether the register at the path is still the one the connection holds; a register
// deleted meanwhile is made anew, one put back from a backup is opened.
bool NoticeRegister::current()
{
    if (!m_open || !m_writable)
        return open(true);
    const RegisterStore::Identity identity = m_store->identity();
    if (identity == RegisterStore::Identity::Same)
        return true;
    close();
    if (!open(true))
        return false;
    if (identity == RegisterStore::Identity::Gone && m_news.isEmpty())
        m_news = QStringLiteral("The register %1 was not found: a new one was started.")
                     .arg(m_store->location());
    return true;
}

bool NoticeRegister::readHead(Head* head)
{
    QSqlDatabase db = database();
    QSqlError failure;
    head->id = Meta(db, QStringLiteral("last_id"), &failure).toLongLong();
    head->hash = Meta(db, QStringLiteral("last_hash"), &failure);
    if (failure.isValid()) {
        m_busy = m_store->busy(failure);
        return fail(m_store->reason(failure));
    }
    // The chain never goes back behind what was anchored outside the register.
    const RegisterKeyring::Head anchored = RegisterKeyring::anchor(m_store->location());
    if (anchored.registerId == m_registerId && anchored.lastId > head->id)
        head->id = anchored.lastId;
    return true;
}

bool NoticeRegister::writeHead(const Head& head)
{
    QSqlDatabase db = database();
    QSqlError failed;
    if (!SetMeta(db, QStringLiteral("last_id"), QString::number(head.id), &failed)
        || !SetMeta(db, QStringLiteral("last_hash"), head.hash, &failed)) {
        m_busy = m_store->busy(failed);
        return fail(m_store->reason(failed));
    }
    return true;
}

void NoticeRegister::anchor(const Head& head)
{
    // A failed anchor costs no record: verify compares what it finds.
    QString ignored;
    RegisterKeyring::advance(m_store->location(), { m_registerId, head.id, head.hash }, &ignored);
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
    m_busy = false;
    if (!current() || !chainKey(false))
        return false;
    QSqlDatabase db = database();
    const QString error = m_store->beginWrite(db, &m_busy);
    if (!error.isEmpty())
        return fail(error);
    Head head;
    if (!readHead(&head)) {
        RollBack(db);
        return false;
    }
    QSqlQuery known(db);
    known.prepare(QStringLiteral("SELECT 1 FROM register_entry WHERE origin = ?"));
    QSqlQuery insert(db);
    insert.prepare(RegisterSql::insertStatement());
    auto abandon = [&](const QSqlQuery& q) {
        failQuery(q);
        RollBack(db);
        return false;
    };
    for (RegisterRecord& record : records) {
        if (!record.origin.isEmpty()) {
            known.bindValue(0, record.origin);
            if (!known.exec())
                return abandon(known);
            if (known.next()) {
                record.id = 0;
                continue;
            }
        }
        record.id = ++head.id;
        record.previousHash = head.hash;
        record.hash = record.keyedHash(m_key);
        head.hash = record.hash;
        RegisterSql::bindRecord(insert, record);
        if (!insert.exec())
            return abandon(insert);
    }
    if (!writeHead(head) || !commit()) {
        RollBack(db);
        return false;
    }
    anchor(head);
    return true;
}

bool NoticeRegister::readRecords(QSqlQuery& q, QList<RegisterRecord>* records, bool summary)
{
    while (q.next())
        records->append(summary ? RegisterSql::readSummary(q) : RegisterSql::readRecord(q));
    // A page that cannot be read ends the rows early: never taken for the register's end.
    if (q.lastError().isValid()) {
        failQuery(q);
        return fail(QStringLiteral("%1: it cannot be read past record %2")
                        .arg(m_error)
                        .arg(records->isEmpty() ? 0 : records->last().id));
    }
    return true;
}

bool NoticeRegister::list(const Filter& filter, QList<RegisterRecord>* records)
{
    records->clear();
    if (!open(false))
        return false;
    if (m_empty)
        return true;
    QString sql = QStringLiteral("SELECT ")
        + (filter.summary ? RegisterSql::kSummaryColumns : RegisterSql::kColumns)
        + QStringLiteral(" FROM register_entry WHERE 1 = 1");
    QVariantList values;
    if (filter.noticesOnly) {
        sql += QStringLiteral(" AND kind = ?");
        values << RegisterRecord::kNotice;
    }
    if (!filter.employee.trimmed().isEmpty()) {
        sql += QStringLiteral(
            " AND id IN (SELECT id FROM register_entry WHERE employee_search LIKE ? ESCAPE '\\')");
        values << QString(
            QLatin1Char('%') + RegisterSql::escaped(EmployeeKey(filter.employee)) + QLatin1Char('%'));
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
    // The status is known only after reading.
    if (filter.limit >= 0 && !filter.activeOnly) {
        sql += QStringLiteral(" LIMIT ?");
        values << filter.limit;
    }
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        return failQuery(q);
    QHash<qint64, QList<RegisterRecord>> byNotice;
    if (!readRecords(q, records, filter.summary) || !marks(&byNotice))
        return false;
    setStatus(*records, byNotice);
    if (filter.activeOnly) {
        records->removeIf([](const RegisterRecord& r) {
            return r.kind != RegisterRecord::kNotice || !Discipline::active(r.status);
        });
        if (filter.limit >= 0 && records->size() > filter.limit)
            records->resize(filter.limit);
    }
    return true;
}

bool NoticeRegister::find(qint64 id, RegisterRecord* record)
{
    if (!open(false))
        return false;
    m_error.clear();
    if (m_empty)
        return false;
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT ") + RegisterSql::kColumns
        + QStringLiteral(" FROM register_entry WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec())
        return failQuery(q);
    if (!q.next()) {
        if (q.lastError().isValid())
            return failQuery(q);
        return false;
    }
    *record = RegisterSql::readRecord(q);
    return true;
}

bool NoticeRegister::noticesFor(
    const QString& employeeId, const QDateTime& sinceUtc, QList<RegisterRecord>* records)
{
    records->clear();
    if (!open(false))
        return false;
    if (m_empty)
        return true;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ") + RegisterSql::kColumns
        + QStringLiteral(
            " FROM register_entry WHERE employee_key = ? AND recorded_utc >= ? AND kind = ? ORDER BY id"));
    q.addBindValue(EmployeeKey(employeeId));
    q.addBindValue(utcStamp(sinceUtc));
    q.addBindValue(RegisterRecord::kNotice);
    if (!q.exec())
        return failQuery(q);
    return readRecords(q, records, false);
}
