/*
 * Checks a notice register and reports what it finds. NoticeRegister::verify builds a
 * RegisterVerifier whose run() opens the register, reads its entries, removed links and meta head
 * in one transaction, then runs four checks in a fixed order. The chain check merges live entries
 * with the links of removed entries by id and tests their sequence, hash links and each record's
 * hash. The column check compares stored lookup columns with ones derived from each record, and
 * the end check compares the newest link with the meta head and the keyring's anchor. The file
 * check tests the files named by each path's newest notice, and all findings go into the caller's
 * Verification.
 */
#include "register/NoticeRegister.h"

#include "register/RegisterKeyring.h"
#include "register/RegisterSql.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QVariant>

#include <algorithm>

// verify(), step by step: read the register whole, then check its chain, its derived
// columns, its end against the anchor, and the files it names.
class RegisterVerifier
{
public:
    RegisterVerifier(
        NoticeRegister& reg, NoticeRegister::Verification* result, const NoticeRegister::Progress& progress)
        : m_reg(reg)
        , m_result(result)
        , m_progress(progress)
    {
    }

    // Order matters: checkChain fills m_chain, which checkEnd reads, and checkFiles may drop
    // entries from m_entries, so it must follow checkColumns, which indexes m_entries and m_keys
    // side by side. Returns false only when opening or reading fails; findings do not make it
    // fail.
    bool run()
    {
        if (!m_reg.open(false))
            return false;
        QSqlDatabase db = m_reg.database();
        // An empty register gives the store nothing to read; otherwise a non-empty text names why
        // not every row can be read, and verification stops before any check.
        const QString partial = m_reg.m_empty ? QString() : m_reg.m_store->cannotReadAll(db);
        if (!partial.isEmpty())
            return m_reg.fail(partial);
        if (!read())
            return false;
        checkChain();
        checkColumns();
        checkEnd();
        checkFiles();
        return true;
    }

private:
    // One step of the chain, from a live entry or from a removed entry's surviving link; both
    // kinds are checked for order alike.
    struct Link
    {
        qint64 id;
        QString previousHash;
        QString hash;
        const RegisterRecord* record; // nullptr: a removed entry's link
    };

    void finding(qint64 id, const QString& text) { m_result->findings.append({ id, text }); }

    // Example: 3 and 3 give the singular wording for record 3; 3 and 5 give records 3 to 5.
    static QString missing(qint64 first, qint64 last, const QString& how)
    {
        return first == last
            ? QStringLiteral("record %1 is missing: it was %2").arg(first).arg(how)
            : QStringLiteral("records %1 to %2 are missing: they were %3").arg(first).arg(last).arg(how);
    }

    bool read()
    {
        // Nothing is read, so the lists stay empty and the meta values stay 0 and empty.
        if (m_reg.m_empty)
            return true;
        QSqlDatabase db = m_reg.database();
        // One snapshot for every table, so that an erasure meanwhile is seen whole or not at all.
        if (!db.transaction())
            return m_reg.fail(m_reg.m_store->reason(db.lastError()));
        const bool ok = readEntries(db) && readLinks(db) && readHead(db);
        // Only reads were made, so the transaction is rolled back whether or not a read failed.
        db.rollback();
        return ok;
    }

    bool readEntries(QSqlDatabase& db)
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT ") + RegisterSql::kColumns + QStringLiteral(", ")
                + RegisterSql::kKeyColumns + QStringLiteral(" FROM register_entry ORDER BY id")))
            return m_reg.failQuery(q);
        // The key columns are the last three of the select, so their first index is the column
        // count less three; m_keys stays parallel to m_entries, row for row.
        const int keys = q.record().count() - 3;
        while (q.next()) {
            m_entries.append(RegisterSql::readRecord(q));
            m_keys.append(
                { q.value(keys).toString(), q.value(keys + 1).toString(), q.value(keys + 2).toString() });
        }
        // A page that cannot be read ends the rows early: the register is damaged, not shorter.
        if (q.lastError().isValid()) {
            // failQuery fills m_reg.m_error, which the message then quotes with the id of the last
            // row read, or 0 when none was.
            m_reg.failQuery(q);
            return m_reg.fail(QStringLiteral("%1: it cannot be read past record %2")
                                  .arg(m_reg.m_error)
                                  .arg(m_entries.isEmpty() ? 0 : m_entries.last().id));
        }
        return true;
    }

    bool readLinks(QSqlDatabase& db)
    {
        QSqlQuery links(db);
        links.setForwardOnly(true);
        if (!links.exec(
                QStringLiteral("SELECT id, previous_hash, hash, removal_id FROM removed_link ORDER BY id")))
            return m_reg.failQuery(links);
        while (links.next()) {
            const RemovedLink l { links.value(0).toLongLong(), links.value(1).toString(),
                links.value(2).toString() };
            // Grouped by the removal record that took them out, for checkRecord to compare with
            // that record's count and digest.
            m_removedBy[links.value(3).toLongLong()].append(l);
            m_chain.append({ l.id, l.previousHash, l.hash, nullptr });
        }
        if (links.lastError().isValid())
            return m_reg.failQuery(links);
        return true;
    }

    bool readHead(QSqlDatabase& db)
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT name, value FROM register_meta")))
            return m_reg.failQuery(q);
        while (q.next()) {
            // Other names are ignored; a missing row leaves m_lastId at 0 or m_lastHash empty, so
            // checkEnd compares nothing against it.
            if (q.value(0).toString() == QLatin1String("last_id"))
                m_lastId = q.value(1).toLongLong();
            else if (q.value(0).toString() == QLatin1String("last_hash"))
                m_lastHash = q.value(1).toString();
        }
        return true;
    }

    bool keyed()
    {
        // Without the key, a finding at m_keyedFrom says which records lose the change check;
        // false makes checkChain check them for order only.
        if (m_reg.chainKey(false))
            return true;
        finding(m_reg.m_keyedFrom,
            QStringLiteral(
                "the register's key is missing (%1): records from %2 on were checked for their order "
                "only, not for changes")
                .arg(m_reg.m_error)
                .arg(m_reg.m_keyedFrom));
        return false;
    }

    void checkChain()
    {
        for (const RegisterRecord& r : m_entries)
            m_chain.append({ r.id, r.previousHash, r.hash, &r });
        // Entries and removed links were read in separate id orders, so the merged list is sorted;
        // equal ids end up side by side, which the duplicate test relies on.
        std::sort(m_chain.begin(), m_chain.end(), [](const Link& a, const Link& b) { return a.id < b.id; });
        // The key is needed only when some link's id reaches m_keyedFrom; the short-circuit keeps
        // keyed() and its finding out otherwise.
        const bool withKey = m_chain.isEmpty() || m_chain.last().id < m_reg.m_keyedFrom || keyed();
        qint64 expected = 1;
        QString previousHash;
        for (const Link& link : m_chain) {
            // The same id as the link before: reported once per extra copy and skipped, so
            // expected and previousHash still describe the first copy.
            if (link.id == expected - 1) {
                finding(link.id, QStringLiteral("record %1 appears twice").arg(link.id));
                continue;
            }
            // A gap is reported instead of a broken link: for ids 1, 2, 5, link 5 arrives with
            // expected 3, giving records 3 to 4 missing, and its previous hash is not compared.
            // The first link must carry an empty previous hash.
            if (link.id > expected)
                finding(
                    expected, missing(expected, link.id - 1, QStringLiteral("deleted outside the program")));
            else if (link.previousHash != previousHash)
                finding(
                    link.id, QStringLiteral("record %1 does not follow the record before it").arg(link.id));
            // Removed links have no record, so only their place in the chain is checked.
            if (link.record)
                checkRecord(*link.record, withKey);
            previousHash = link.hash;
            expected = link.id + 1;
        }
        // Counts live entries only, not removed links.
        m_result->entries = m_entries.size();
    }

    void checkRecord(const RegisterRecord& r, bool withKey)
    {
        // With the key, the keyed hash is recomputed; without it, only records below m_keyedFrom
        // can be tested, against their content hash, and later ones are never reported as changed.
        const bool changed
            = withKey ? m_reg.hashOf(r) != r.hash : r.id < m_reg.m_keyedFrom && r.contentHash() != r.hash;
        if (changed)
            finding(r.id, QStringLiteral("record %1 was changed outside the program").arg(r.id));
        if (r.kind == RegisterRecord::kRemoval) {
            // An id with no removed links yields an empty list, which then must match a count of
            // 0.
            const QList<RemovedLink> removed = m_removedBy.value(r.id);
            if (removed.size() != r.removedCount || RemovedDigest(removed) != r.removedDigest)
                finding(r.id,
                    QStringLiteral("record %1: what it removed was changed outside the program").arg(r.id));
        }
    }

    // The columns a notice is found by: changed, they hide it from an erasure and a search.
    void checkColumns()
    {
        // Relies on m_keys being parallel to m_entries, which holds only before checkFiles filters
        // the entries.
        for (int i = 0; i < m_entries.size(); ++i)
            if (RegisterSql::keys(m_entries[i]) != m_keys[i])
                finding(m_entries[i].id,
                    QStringLiteral("record %1: the columns it is found by were changed outside the program")
                        .arg(m_entries[i].id));
    }

    void checkEnd()
    {
        // The newest id counts removed links too, since they stay part of the chain.
        const qint64 last = m_chain.isEmpty() ? 0 : m_chain.last().id;
        const RegisterKeyring::Head anchored = RegisterKeyring::anchor(m_reg.path());
        // Either id empty leaves nothing to compare; two known, different ids report a replaced
        // register, and the checks below would only repeat it.
        if (!anchored.registerId.isEmpty() && !m_reg.m_registerId.isEmpty()
            && anchored.registerId != m_reg.m_registerId) {
            finding(0,
                QStringLiteral("this is not the register last written here: that one held %1 records; it was "
                               "replaced outside the program")
                    .arg(anchored.lastId));
            return;
        }
        if (m_reg.m_empty || m_chain.isEmpty()) {
            if (anchored.lastId > 0)
                finding(0,
                    QStringLiteral(
                        "the register is empty, but it held %1 records: it was emptied or replaced outside "
                        "the program")
                        .arg(anchored.lastId));
            return;
        }
        // Whichever of the meta head and the anchor claims more records sets how many there should
        // be: a chain ending at 7 with a head saying 9 reports records 8 to 9 missing.
        const qint64 top = std::max(m_lastId, anchored.lastId);
        if (top > last) {
            finding(
                last + 1, missing(last + 1, top, QStringLiteral("the newest, deleted outside the program")));
            return;
        }
        const Link& end = m_chain.last();
        // A hash is compared only with a source whose last id equals the newest link; an anchor
        // behind the register compares nothing.
        if ((m_lastId == end.id && m_lastHash != end.hash)
            || (anchored.lastId == end.id && anchored.hash != end.hash))
            finding(end.id,
                QStringLiteral("record %1, the newest, was replaced outside the program").arg(end.id));
    }

    void checkFiles()
    {
        // A shared register's files are on the machines that wrote them: each checks its own.
        if (m_reg.m_store->shared()) {
            const QString here = QSysInfo::machineHostName();
            m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                [&](const RegisterRecord& r) { return r.host != here; }),
                m_entries.end());
        }
        QHash<QString, qint64> latest; // each file's newest notice
        qint64 total = 0;
        for (const RegisterRecord& r : m_entries)
            if (r.kind == RegisterRecord::kNotice) {
                // m_entries is in ascending id order, so each later insert overwrites and the
                // value left is the path's highest id.
                latest.insert(r.filePath, r.id);
                ++total;
            }
        qint64 done = 0;
        for (const RegisterRecord& r : m_entries) {
            if (r.kind != RegisterRecord::kNotice)
                continue;
            // Progress is asked before each file; a false answer stops with the cancelled flag set
            // and the statuses gathered so far kept.
            if (m_progress && !m_progress(done, total)) {
                m_result->cancelled = true;
                return;
            }
            ++done;
            ++m_result->files;
            m_result->fileStatus.insert(r.id, fileStatus(r, latest.value(r.filePath)));
        }
        // A last call reports done equal to total; its answer is ignored since nothing is left to
        // check.
        if (m_progress)
            m_progress(done, total);
    }

    NoticeRegister::FileStatus fileStatus(const RegisterRecord& r, qint64 latest)
    {
        using Status = NoticeRegister::FileStatus;
        // A later notice written under the same name: this record's file is gone by design.
        if (latest != r.id) {
            // Superseded files are not looked at, neither for existence nor for their hash; the
            // newer record's id is kept for the caller.
            m_result->supersededBy.insert(r.id, latest);
            return Status::Superseded;
        }
        if (!QFileInfo::exists(r.filePath)) {
            finding(r.id, QStringLiteral("record %1: the file %2 is missing").arg(r.id).arg(r.filePath));
            return Status::Missing;
        }
        // An empty hash stands for a file that exists but could not be read.
        const QString hash = FileSha256(r.filePath);
        if (hash.isEmpty()) {
            finding(r.id, QStringLiteral("record %1: the file %2 cannot be read").arg(r.id).arg(r.filePath));
            return Status::Unreadable;
        }
        if (hash != r.fileSha256) {
            finding(r.id,
                QStringLiteral("record %1: the file %2 was changed since it was recorded")
                    .arg(r.id)
                    .arg(r.filePath));
            return Status::Changed;
        }
        return Status::Unchanged;
    }

    NoticeRegister& m_reg;
    NoticeRegister::Verification* m_result;
    // Held by reference: the caller's Progress must outlive the verifier, as it does in verify,
    // where the verifier is a temporary.
    const NoticeRegister::Progress& m_progress;
    // Ordered by id as read; checkChain's links point into it, and checkFiles later removes other
    // machines' entries from it.
    QList<RegisterRecord> m_entries;
    QList<QStringList> m_keys; // each entry's derived columns, as stored
    QHash<qint64, QList<RemovedLink>> m_removedBy;
    QList<Link> m_chain;
    qint64 m_lastId = 0;
    QString m_lastHash;
};

bool NoticeRegister::verify(Verification* result, const Progress& progress)
{
    *result = Verification();
    return RegisterVerifier(*this, result, progress).run();
}
