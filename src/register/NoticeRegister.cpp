/*
 * Keeps the register of notices in an SQL database reached through one named Qt connection per
 * object, with a RegisterStore chosen from the location handling what differs by engine: opening,
 * write locks, patience, error wording. Opening runs migrate(), which brings the schema up to date
 * inside one write transaction and, for a register that had no keyed chain, calls
 * startKeyedChain() to fill register_meta. Appends go addAll() → appendAll(): current() reopens a
 * register replaced or deleted on disk, the key is loaded, known origins are skipped, and under
 * the lock each record takes the next id and chains onto the previous hash before the head is
 * written, committed and anchored outside. Every failure passes through fail(), failQuery() or
 * failWith(), which set error() and the busy and lost flags the next call acts on. Reads open
 * read-only and return nothing for a file without a schema.
 */
#include "register/NoticeRegister.h"

#include "core/Clock.h"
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

// Numbers the connection names, so that two objects never share a name in Qt's process-wide list
// of connections; atomic because objects may be made on different threads.
std::atomic<int> g_connections { 0 };

// Ends a write transaction that failed: nothing of it stays.
void RollBack(QSqlDatabase& db)
{
    // Its own result is not checked: the caller reports the failure that led here.
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
}

// One register_meta value. A missing row returns empty and leaves `failure` invalid, so callers
// tell absence from a failed query by failure.isValid(), not by the empty result.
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

// Updates the row when exactly one was changed, else inserts it; a failed UPDATE also falls
// through to the INSERT, whose error is the one reported.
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

// The store is chosen from `location`; the connection is named "brindlemark-register-N" with N
// unique in this process.
NoticeRegister::NoticeRegister(const QString& location)
    : m_store(RegisterStore::at(location))
    , m_connection(QStringLiteral("brindlemark-register-%1").arg(++g_connections))
{
}

// close() runs in its own scope, so its QSqlDatabase copy is gone before removeDatabase(), which
// expects no handle to the connection to remain in use.
NoticeRegister::~NoticeRegister()
{
    close();
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

// The store is told whether the file at the location is no longer the one this connection opened,
// and only when a register was open.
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

// False: a handle to the named connection without opening it.
QSqlDatabase NoticeRegister::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

// A relative XDG_DATA_HOME is ignored. With it unset and the home /home/a:
// /home/a/.local/share/brindlemark/register.sqlite.
QString NoticeRegister::defaultPath()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/brindlemark/register.sqlite");
}

// Fixed width with milliseconds and a Z, so stamps compare in text order as in time; noticesFor()
// relies on that with recorded_utc >= ?.
QString NoticeRegister::utcStamp(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// Returns false so that callers can write `return fail(...)`.
bool NoticeRegister::fail(const QString& reason)
{
    m_error = reason;
    return false;
}

bool NoticeRegister::failQuery(const QSqlQuery& q)
{
    return failWith(q.lastError());
}

// Keeps the error for addAll()'s conflict check and sets wasBusy() from it before wording it for
// the user.
bool NoticeRegister::failWith(const QSqlError& error)
{
    m_failure = error;
    m_busy = m_store->busy(error);
    // A server gone away: the next call connects again.
    if (m_store->lost(error))
        m_lost = true;
    return fail(m_store->reason(error));
}

void NoticeRegister::setPatience(int milliseconds)
{
    QSqlDatabase db = database();
    m_store->setPatience(db, milliseconds);
}

// Reuses the connection only when it is unbroken, the file is the same one, and it was opened for
// writing or only reading is asked. open(false) after a write-open reuses it; open(true) after a
// read-open opens again for writing.
bool NoticeRegister::open(bool create)
{
    // A register deleted or put back from a backup meanwhile is not read through a
    // connection to what was there.
    if (m_open && !m_lost && (m_writable || !create) && m_store->identity() == RegisterStore::Identity::Same)
        return true;
    return openAs(create ? RegisterStore::Access::Write : RegisterStore::Access::Read);
}

// Closes and clears every flag first, so a failure leaves no state of the earlier opening behind;
// after a failed migration the database is closed and m_open stays false.
bool NoticeRegister::openAs(RegisterStore::Access access)
{
    close();
    m_error.clear();
    m_busy = false;
    m_empty = false;
    m_lost = false;
    QString error;
    if (!m_store->open(m_connection, access, &error))
        return fail(error);
    if (!migrate(access)) {
        database().close();
        return false;
    }
    m_open = true;
    m_writable = access != RegisterStore::Access::Read;
    return true;
}

// Reads the schema version before owning the register, only for the words of `outcome`; a local
// file not there yet counts as version 0.
bool NoticeRegister::initialize(QString* outcome)
{
    QSqlDatabase db;
    QString error;
    int before = 0;
    if (m_store->shared() || QFileInfo::exists(path())) {
        // Read first, to say what was done.
        close();
        if (!m_store->open(m_connection, RegisterStore::Access::Read, &error))
            return fail(error);
        db = database();
        before = m_store->schemaVersion(db, &error);
        db.close();
        if (before < 0)
            return fail(error);
    }
    if (!openAs(RegisterStore::Access::Own))
        return false;
    db = database();
    error = m_store->enforce(db);
    if (!error.isEmpty())
        return fail(error);
    // With four migrations: before 0 "set up", before 2 "brought up to date", before 4 "is
    // current".
    const int now = RegisterSql::migrations().size();
    *outcome = before == 0 ? QStringLiteral("set up the register %1").arg(path())
        : before < now     ? QStringLiteral("brought the register %1 up to date").arg(path())
                           : QStringLiteral("the register %1 is current").arg(path());
    return true;
}

// A current register is read without any lock; one behind is migrated in a single write
// transaction, and a file without a schema opened for reading is left as it is with m_empty set.
bool NoticeRegister::migrate(RegisterStore::Access access)
{
    const bool create = access != RegisterStore::Access::Read;
    QSqlDatabase db = database();
    const QList<QStringList>& steps = RegisterSql::migrations();
    QString error;
    // A negative version means it could not be read, with `error` saying why.
    int version = m_store->schemaVersion(db, &error);
    if (version < 0)
        return fail(error);
    if (version > steps.size())
        return fail(QStringLiteral("it was written by a newer version of Brindlemark"));
    // Only a shared register's owner changes its shape; the rest are told to ask.
    if (version < steps.size() && m_store->shared() && access != RegisterStore::Access::Own)
        return fail(version == 0
                ? QStringLiteral("the register on the server is not set up: its owner runs `brindlemark "
                                 "register init`")
                : QStringLiteral("the register on the server is older than this program: its owner runs "
                                 "`brindlemark register init`"));
    if (version == 0 && !create) {
        // An empty file: nothing to read, and nothing is written for a reader.
        if (m_store->holdsOtherTables(db))
            return fail(QStringLiteral("the file is a database of another program"));
        m_empty = true;
        return true;
    }
    // Reached only by a register behind this program: one opened for writing or, if not shared,
    // opened for reading.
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
        // Registers at schema 3 or later already hold their keyed chain; one migrated from below
        // gets it from startKeyedChain() after the steps. Uses the version re-read under the lock.
        const bool keyedBefore = version >= 3;
        // Each step's statements run in order and the version is set after each step; from version
        // 1 with four steps, steps 1 to 3 run and the version goes to 2, 3, then 4. The first
        // error stops the loop and the whole transaction is rolled back.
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
        // Reset so that m_madeKey only tells of a key made in this attempt, which a rollback
        // discards.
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
    // Reached by every register with a schema, migrated or not: its name and the first id under
    // the key.
    QSqlError failure;
    m_registerId = Meta(db, QStringLiteral("register_id"), &failure);
    m_keyedFrom = Meta(db, QStringLiteral("keyed_from"), &failure).toLongLong();
    if (failure.isValid())
        return fail(m_store->reason(failure));
    if (m_registerId.isEmpty())
        return fail(QStringLiteral("the file is damaged: it does not say which register it is"));
    // Cleared so chainKey() loads the key of the register just opened, which may have a different
    // register_id than before.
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
    // keyed_from is set to kNeverKeyed and last_hash to an empty text, which SetMeta() stores in
    // place of NULL.
    if (!m_store->keyed()) {
        // Kept by the engine, not by a key on this machine: plain hashes from the first record.
        QSqlError failed;
        if (!SetMeta(db, QStringLiteral("register_id"), QUuid::createUuid().toString(QUuid::WithoutBraces),
                &failed)
            || !SetMeta(db, QStringLiteral("keyed_from"), QString::number(kNeverKeyed), &failed)
            || !SetMeta(db, QStringLiteral("last_id"), QStringLiteral("0"), &failed)
            || !SetMeta(db, QStringLiteral("last_hash"), QString(), &failed))
            return fail(m_store->reason(failed));
        return true;
    }
    // A fresh register whose anchor names an earlier one: the next record gets id lastId + 1 and
    // the anchored hash as its previous hash.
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
        // The highest id across entries and removal links, so ids taken by removed records are
        // never given again; the head's hash comes from whichever table holds that id.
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
    // Whether the key is made now, so migrate() can discard it when the register is not committed.
    m_madeKey = !QFileInfo::exists(RegisterKeyring::keyPath(id));
    if (RegisterKeyring::key(id, true, &error).isEmpty())
        return fail(QStringLiteral("the register cannot be given a key: %1").arg(error));
    QSqlError failed;
    // Records up to the head keep their content hashes. With head.id 12, keyed_from is 13: records
    // 1 to 12 are checked without the key, 13 onward with it.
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
    // The store is told after each commit, so it can note the register as its own writer left it.
    m_store->committed(db);
    return true;
}

// The key is loaded once per opening, and a store whose engine keeps the chain needs none.
// appendAll() passes false: a missing key fails rather than starting a new one.
bool NoticeRegister::chainKey(bool create)
{
    if (!m_key.isEmpty() || !m_store->keyed())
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
    // Not open for writing, or the connection broke: opened again, creating the register if
    // needed.
    if (!m_open || !m_writable || m_lost)
        return open(true);
    const RegisterStore::Identity identity = m_store->identity();
    if (identity == RegisterStore::Identity::Same)
        return true;
    close();
    if (!open(true))
        return false;
    // startKeyedChain() may already have set more exact news (a new register continued after an
    // anchored record); that is kept.
    if (identity == RegisterStore::Identity::Gone && m_news.isEmpty())
        m_news = QStringLiteral("The register %1 was not found: a new one was started.")
                     .arg(m_store->location());
    return true;
}

// Missing rows leave the head's defaults, id 0 and an empty hash.
bool NoticeRegister::readHead(Head* head)
{
    QSqlQuery q(database());
    if (!q.exec(
            QStringLiteral("SELECT name, value FROM register_meta WHERE name IN ('last_id', 'last_hash')")))
        return failQuery(q);
    while (q.next()) {
        if (q.value(0).toString() == QLatin1String("last_id"))
            head->id = q.value(1).toLongLong();
        else
            head->hash = q.value(1).toString();
    }
    if (q.lastError().isValid())
        return failQuery(q);
    if (m_store->keepsHead())
        return true;
    // The chain never goes back behind what was anchored outside the register.
    const RegisterKeyring::Head anchored = RegisterKeyring::anchor(m_store->location());
    // Only the id is raised, the hash stays the register's. If the register says 10 and the anchor
    // 14, the next record is 15, leaving a gap verify() sees.
    if (anchored.registerId == m_registerId && anchored.lastId > head->id)
        head->id = anchored.lastId;
    return true;
}

// A store that keeps the head itself needs no row written; readHead() skips the anchor check for
// it too.
bool NoticeRegister::writeHead(const Head& head)
{
    if (m_store->keepsHead())
        return true;
    QSqlDatabase db = database();
    QSqlError failed;
    if (!SetMeta(db, QStringLiteral("last_id"), QString::number(head.id), &failed)
        || !SetMeta(db, QStringLiteral("last_hash"), head.hash, &failed))
        return failWith(failed);
    return true;
}

// With keyed_from 13, record 12 takes its content hash and record 13 its keyed hash; a store
// without the key uses the whole hash for every record.
QString NoticeRegister::hashOf(const RegisterRecord& record) const
{
    if (!m_store->keyed())
        return record.wholeHash();
    return record.id < m_keyedFrom ? record.contentHash() : record.keyedHash(m_key);
}

void NoticeRegister::anchor(const Head& head)
{
    // A failed anchor costs no record: verify compares what it finds.
    QString ignored;
    // Called only after the commit, so the anchor never names an end the register does not hold.
    RegisterKeyring::advance(m_store->location(), { m_registerId, head.id, head.hash }, &ignored);
}

bool NoticeRegister::add(RegisterRecord& record)
{
    // Copies back the id and hashes set in the list.
    QList<RegisterRecord> one { record };
    if (!addAll(one))
        return false;
    record = one.front();
    return true;
}

bool NoticeRegister::addAll(QList<RegisterRecord>& records)
{
    // Another writer that went past the lock (or a server that serialised us out) costs a
    // second attempt, never the records.
    for (int attempt = 1;; ++attempt) {
        // Cleared so that a failure with no query behind it never passes as a conflict worth
        // another attempt.
        m_failure = QSqlError();
        if (appendAll(records))
            return true;
        // Up to kAttempts (5) attempts, and another only when the store calls the last statement's
        // error a conflict.
        if (attempt == kAttempts || !m_store->conflict(m_failure))
            return false;
    }
}

bool NoticeRegister::appendAll(QList<RegisterRecord>& records)
{
    m_busy = false;
    if (!current() || !chainKey(false))
        return false;
    QSqlDatabase db = database();
    // Made ready before the lock: a server prepares each statement in a round trip of its own.
    QSqlQuery known(db);
    QSqlQuery insert(db);
    if (!known.prepare(m_store->knownOriginStatement()))
        return failQuery(known);
    if (!insert.prepare(RegisterSql::insertStatement()))
        return failQuery(insert);
    // Where the engine refuses an origin twice, records sent before are found outside the
    // lock, which every writer waits for.
    const bool outside = m_store->shared();
    // On a shared register the check is made outside the lock; otherwise it runs inside it, after
    // readHead().
    if (outside && !skipKnown(known, records))
        return false;
    const QString error = m_store->beginWrite(db, &m_busy);
    if (!error.isEmpty()) {
        // Not another writer's lock: the connection is made again at the next call.
        m_lost = !m_busy;
        return fail(error);
    }
    Head head;
    if (!readHead(&head) || (!outside && !skipKnown(known, records))) {
        RollBack(db);
        return false;
    }
    for (RegisterRecord& record : records) {
        // -1 from skipKnown(): already in the register, reported as id 0 and given no place in the
        // chain.
        if (record.id < 0) {
            record.id = 0; // sent before
            continue;
        }
        // From head 7 with hash h7: the first record becomes 8 with previous hash h7, the next 9
        // with record 8's hash.
        record.id = ++head.id;
        record.previousHash = head.hash;
        record.hash = hashOf(record);
        head.hash = record.hash;
        RegisterSql::bindRecord(insert, record);
        if (!insert.exec()) {
            failQuery(insert);
            RollBack(db);
            return false;
        }
    }
    if (!writeHead(head) || !commit()) {
        RollBack(db);
        return false;
    }
    anchor(head);
    return true;
}

// Marks with id -1 the records whose origin the register holds already.
bool NoticeRegister::skipKnown(QSqlQuery& known, QList<RegisterRecord>& records)
{
    for (RegisterRecord& record : records) {
        // Every id is reset first, so ids given in a failed earlier attempt do not carry over to
        // the retry.
        record.id = 0;
        // A record without an origin cannot be matched and is always appended.
        if (record.origin.isEmpty())
            continue;
        known.bindValue(0, record.origin);
        if (!known.exec())
            return failQuery(known);
        if (known.next())
            record.id = -1;
    }
    return true;
}

// Rows read up to a failing page are kept in `records`, but false is returned. If the last record
// read was 42, the message ends "cannot be read past record 42"; with none read, "past record 0".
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

// Conditions and their values are added in the same order, so the positional placeholders match
// when bound.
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
        // The term is turned into the employee key form and its LIKE wildcards escaped, then
        // wrapped in % to match anywhere in employee_search.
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
    // The marks of every notice are read, since a notice's status depends on the marks after it.
    if (!readRecords(q, records, filter.summary) || !marks(&byNotice))
        return false;
    setStatus(*records, byNotice);
    // With limit 10 and activeOnly, all matching rows are read, those not in force are dropped,
    // and the 10 newest kept.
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
    // Cleared so that a missing id, or a file without a schema, returns false with an empty error
    // as the header promises.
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
    // A store that gives such a statement reads across every manager's notices and returns partial
    // records: ids, dates, name, infraction, level, expiry, and a status computed from a
    // comma-separated marks column as of Clock::today().
    const QString across = m_store->earlierStatement();
    if (!across.isEmpty()) {
        // Every manager's notices, as far as the next notice needs them: dates, and the
        // texts of those this user may read.
        q.prepare(across);
        q.addBindValue(EmployeeKey(employeeId));
        q.addBindValue(utcStamp(sinceUtc));
        if (!q.exec())
            return failQuery(q);
        while (q.next()) {
            RegisterRecord r;
            r.id = q.value(0).toLongLong();
            r.recordedUtc = q.value(1).toString();
            r.localDate = q.value(2).toString();
            // All nine fields are made present and empty first, so the index assignments below are
            // in range.
            for (int i = 0; i < RegisterRecord::kFieldCount; ++i)
                r.values << QString();
            r.values[7] = q.value(3).toString(); // date
            r.values[0] = q.value(4).toString(); // employee name
            r.values[3] = q.value(5).toString(); // infraction
            r.values[8] = employeeId;
            r.level = q.value(6).toString();
            r.expiryDate = q.value(7).toString();
            r.status = Discipline::status(q.value(8).toString().split(QLatin1Char(','), Qt::SkipEmptyParts),
                expiryOf(r), Clock::today());
            records->append(r);
        }
        // True after reading to the end; otherwise failQuery()'s false.
        return !q.lastError().isValid() || failQuery(q);
    }
    // Otherwise only this register's notices, matched by employee_key and recorded since
    // `sinceUtc`, read whole in id order.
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
