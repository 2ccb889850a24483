/*
 * Removes notices from the register while keeping its hash chain verifiable, and finds the notices
 * that an erasure or a retention purge removes. forget() and purge() select notices by employee
 * key or by recording time, and remove() hands them to RegisterRemover. In one write transaction,
 * RegisterRemover gathers the links of the notices still present and of their marks, appends a
 * removal entry whose digest covers those links, moves each link into removed_link, deletes the
 * rows, then advances the chain's head and commits. Kept copies and the engine's remnants are
 * erased only after the commit.
 */
#include "register/NoticeRegister.h"

#include "register/RegisterSql.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

// remove(), step by step: under the write lock, the links of what is still there, the
// removal entry that names them, the links kept and the records deleted; after the
// commit, what the engine still holds of them is overwritten.
class RegisterRemover
{
public:
    explicit RegisterRemover(NoticeRegister& reg)
        : m_reg(reg)
        , m_db(reg.database())
    {
    }

    qint64 run(
        const QList<RegisterRecord>& records, const QString& why, const QString& login, const QString& host)
    {
        // Both checks come before the write lock is taken, so a refusal leaves no transaction
        // open.
        if (!m_reg.current() || !m_reg.chainKey(false))
            return -1;
        // The comma operator reports the error through fail() and still returns -1.
        const QString error = m_reg.m_store->beginWrite(m_db, &m_reg.m_busy);
        if (!error.isEmpty())
            return m_reg.fail(error), -1;
        NoticeRegister::Head head;
        if (!links(records) || !m_reg.readHead(&head))
            return abandon();
        // Every listed notice was already gone: the transaction is rolled back, nothing is
        // appended, and 0 says nothing was removed.
        if (m_links.isEmpty()) {
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
            return 0;
        }
        const RegisterRecord removal = entry(head, why, login, host);
        if (!insert(removal) || !keepLinks(removal.id))
            return abandon();
        head = { removal.id, removal.hash };
        if (!m_reg.writeHead(head) || !m_reg.commit())
            return abandon();
        m_reg.anchor(head);
        // Copies are deleted only after the commit: had the transaction been rolled back, their
        // marks would still name them.
        for (const QString& copy : m_copies)
            QFile::remove(copy);
        const QString left = m_reg.m_store->erase(m_db);
        // A failed erase does not undo the committed removal; it is reported as news and the count
        // is still returned.
        if (!left.isEmpty())
            m_reg.m_news = QStringLiteral("The records were removed, but %1.").arg(left);
        // The count includes the marks removed along with the notices, so it can exceed the number
        // of records passed in.
        return m_links.size();
    }

private:
    qint64 abandon(const QSqlQuery* q = nullptr)
    {
        if (q)
            m_reg.failQuery(*q);
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return -1;
    }

    // What is left of each notice still there: another program may have removed some.
    bool links(const QList<RegisterRecord>& records)
    {
        QSqlQuery q(m_db);
        q.prepare(
            QStringLiteral("SELECT id, previous_hash, hash FROM register_entry WHERE id = ? AND kind = ?"));
        for (const RegisterRecord& r : records) {
            q.bindValue(0, r.id);
            q.bindValue(1, RegisterRecord::kNotice);
            if (!q.exec())
                return abandon(&q), false;
            // No row and no error means the notice is no longer there; it is skipped rather than
            // treated as a failure.
            if (q.next())
                m_links.append({ q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString() });
            else if (q.lastError().isValid())
                return abandon(&q), false;
        }
        // The marks of the notices go with them, and their kept copies after the commit.
        QSqlQuery marks(m_db);
        marks.prepare(QStringLiteral("SELECT id, previous_hash, hash, copy_path FROM register_entry WHERE "
                                     "marked_id > 0 AND marked_id = ? AND kind = ?"));
        // The loop stops at the number of notices found, so the marks it appends are not
        // themselves searched for marks.
        const int notices = m_links.size();
        for (int i = 0; i < notices; ++i) {
            marks.bindValue(0, m_links[i].id);
            marks.bindValue(1, RegisterRecord::kMark);
            if (!marks.exec())
                return abandon(&marks), false;
            while (marks.next()) {
                m_links.append(
                    { marks.value(0).toLongLong(), marks.value(1).toString(), marks.value(2).toString() });
                if (!marks.value(3).toString().isEmpty())
                    m_copies << marks.value(3).toString();
            }
            if (marks.lastError().isValid())
                return abandon(&marks), false;
        }
        // Sorting by id makes the digest and the order of deletion independent of the caller's
        // order: notices 7 and 3, with a mark 9 on notice 3, give 3, 7, 9.
        std::sort(m_links.begin(), m_links.end(),
            [](const RemovedLink& a, const RemovedLink& b) { return a.id < b.id; });
        return true;
    }

    // The removal names no one: the employee's ID would outlive the erasure.
    RegisterRecord entry(
        const NoticeRegister::Head& head, const QString& why, const QString& login, const QString& host) const
    {
        const QDateTime now = QDateTime::currentDateTime();
        RegisterRecord removal;
        removal.kind = RegisterRecord::kRemoval;
        removal.recordedUtc = NoticeRegister::utcStamp(now);
        removal.localDate = now.date().toString(Qt::ISODate);
        // Nine empty values keep the positions bindRecord expects while the removal carries no
        // employee's data.
        for (int i = 0; i < RegisterRecord::kFieldCount; ++i)
            removal.values << QString();
        removal.login = login;
        removal.host = host;
        removal.removedCount = m_links.size();
        removal.removalReason = why;
        removal.removedDigest = RemovedDigest(m_links);
        // Both values come from the head read under the write lock, so no other writer can take
        // the same id or previous hash.
        removal.id = head.id + 1;
        removal.previousHash = head.hash;
        // The hash is computed last, because the id and previous hash set just above are part of
        // what it covers.
        removal.hash = m_reg.hashOf(removal);
        return removal;
    }

    bool insert(const RegisterRecord& removal)
    {
        QSqlQuery q(m_db);
        q.prepare(RegisterSql::insertStatement());
        RegisterSql::bindRecord(q, removal);
        return q.exec() || (abandon(&q), false);
    }

    bool keepLinks(qint64 removalId)
    {
        for (const RemovedLink& l : m_links) {
            QSqlError failure;
            if (!m_reg.m_store->removeEntry(m_db, l.id, removalId, &failure)) {
                m_reg.failWith(failure);
                return abandon(), false;
            }
        }
        return true;
    }

    NoticeRegister& m_reg;
    QSqlDatabase m_db;
    QList<RemovedLink> m_links;
    QStringList m_copies;
};

bool NoticeRegister::matching(const QString& employee, QList<RegisterRecord>* records)
{
    records->clear();
    const QString key = EmployeeKey(employee);
    // With an empty key or an empty register, the result is whether no error is recorded, so
    // either case yields true with no records.
    if (key.isEmpty() || !open(false) || m_empty)
        return m_error.isEmpty();
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ") + RegisterSql::kColumns
        + QStringLiteral(
            " FROM register_entry WHERE kind = ? AND (employee_key = ? OR name_key = ?) ORDER BY id"));
    // The same key is tried against both the ID column and the name column, so either the
    // employee's ID or their name finds the notices.
    q.addBindValue(RegisterRecord::kNotice);
    q.addBindValue(key);
    q.addBindValue(key);
    if (!q.exec())
        return failQuery(q);
    return readRecords(q, records, false);
}

bool NoticeRegister::olderThan(const QDateTime& beforeUtc, QList<RegisterRecord>* records)
{
    records->clear();
    if (!open(false) || m_empty)
        return m_error.isEmpty();
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ") + RegisterSql::kColumns
        + QStringLiteral(" FROM register_entry WHERE kind = ? AND recorded_utc < ? ORDER BY id"));
    q.addBindValue(RegisterRecord::kNotice);
    // recorded_utc is compared as text, which follows time order when both sides come from
    // utcStamp's fixed format.
    q.addBindValue(utcStamp(beforeUtc));
    if (!q.exec())
        return failQuery(q);
    return readRecords(q, records, false);
}

qint64 NoticeRegister::remove(
    const QList<RegisterRecord>& records, const QString& why, const QString& login, const QString& host)
{
    // An empty list returns before any lock or transaction is taken.
    if (records.isEmpty())
        return 0;
    return RegisterRemover(*this).run(records, why, login, host);
}

qint64 NoticeRegister::forget(const QString& employee, const QString& login, const QString& host)
{
    QList<RegisterRecord> records;
    if (!matching(employee, &records))
        return -1;
    // The removal names no one: the employee's ID would outlive the erasure.
    return remove(records, QStringLiteral("erasure of one employee's notices"), login, host);
}

qint64 NoticeRegister::purge(
    const QDateTime& beforeUtc, const QString& why, const QString& login, const QString& host)
{
    QList<RegisterRecord> records;
    if (!olderThan(beforeUtc, &records))
        return -1;
    return remove(records, why, login, host);
}
