/*
 * These NoticeRegister members deal with marks on notices, the notices' expiry and status, and
 * kept copies of files. marks loads every mark record and groups the marks by the notice they
 * name. setStatus combines those groups with each notice's expiry to set its status, and
 * warningsFor chains the two for one employee. addMark appends a mark inside one write
 * transaction: it checks that the target is a notice and that Discipline accepts the mark, chains
 * the mark to the head, inserts it, moves the head, commits and then anchors. keepCopy stores a
 * file under its SHA-256 in a copies folder beside the register.
 */
#include "register/NoticeRegister.h"

#include "core/Clock.h"
#include "core/Discipline.h"
#include "core/FileOps.h"
#include "core/StepError.h"
#include "register/RegisterSql.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstring>

bool NoticeRegister::marks(QHash<qint64, QList<RegisterRecord>>* byNotice)
{
    byNotice->clear();
    if (!open(false))
        return false;
    // A register known to be empty gives an empty map without a query.
    if (m_empty)
        return true;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    // Only records of the mark kind that name a notice are read, in id order, so each notice's
    // list keeps the order its marks were recorded in.
    q.prepare(QStringLiteral("SELECT ") + RegisterSql::kColumns
        + QStringLiteral(" FROM register_entry WHERE marked_id > 0 AND kind = ? ORDER BY id"));
    q.addBindValue(RegisterRecord::kMark);
    if (!q.exec())
        return failQuery(q);
    QList<RegisterRecord> all;
    if (!readRecords(q, &all, false))
        return false;
    // A notice with no marks gets no key in the map.
    for (const RegisterRecord& m : all)
        (*byNotice)[m.markedId].append(m);
    return true;
}

QDate NoticeRegister::expiryOf(const RegisterRecord& notice)
{
    // A stored expiry wins. Otherwise the expiry is computed from the local date and level with
    // the periods in the current settings, so a change of settings moves the expiry of notices
    // that stored none.
    const QDate recorded = QDate::fromString(notice.expiryDate, Qt::ISODate);
    if (recorded.isValid())
        return recorded;
    return Discipline::expiry(
        QDate::fromString(notice.localDate, Qt::ISODate), notice.level, Discipline::Periods::fromSettings());
}

void NoticeRegister::setStatus(
    QList<RegisterRecord>& records, const QHash<qint64, QList<RegisterRecord>>& byNotice)
{
    const QDate today = Clock::today();
    for (RegisterRecord& r : records) {
        if (r.kind != RegisterRecord::kNotice)
            continue;
        QStringList names;
        // value() returns an empty list for a notice with no marks, so its status is computed from
        // no names.
        for (const RegisterRecord& m : byNotice.value(r.id))
            names << m.mark;
        r.status = Discipline::status(names, expiryOf(r), today);
    }
}

bool NoticeRegister::warningsFor(const QString& employeeId, QList<RegisterRecord>* notices)
{
    notices->clear();
    if (!noticesFor(employeeId, QDateTime::fromSecsSinceEpoch(0), notices))
        return false;
    QHash<qint64, QList<RegisterRecord>> byNotice;
    // A server gives each notice's status with it, every manager's marks counted.
    if (notices->isEmpty() || !m_store->earlierStatement().isEmpty())
        return true;
    if (!marks(&byNotice))
        return false;
    setStatus(*notices, byNotice);
    return true;
}

bool NoticeRegister::addMark(RegisterRecord& mark)
{
    // Both flags are reset at the start, so after the call they describe this call only.
    m_busy = false;
    m_refused = false;
    if (!current() || !chainKey(false))
        return false;
    QSqlDatabase db = database();
    // beginWrite opens the write and may set m_busy. A non-empty result means nothing was started,
    // so there is nothing to roll back.
    const QString error = m_store->beginWrite(db, &m_busy);
    if (!error.isEmpty())
        return fail(error);
    // abandon records the query's error if one is given, then rolls back. It returns false so that
    // each failure path ends in a single return.
    auto abandon = [&](const QSqlQuery* q) {
        if (q)
            failQuery(*q);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    // refuse is for a mark the rules reject rather than a failing database. It sets m_refused so
    // the caller can tell the two apart.
    auto refuse = [&](const QString& why) {
        m_refused = true;
        fail(why);
        return abandon(nullptr);
    };
    QSqlQuery notice(db);
    notice.prepare(QStringLiteral("SELECT kind FROM register_entry WHERE id = ?"));
    notice.addBindValue(mark.markedId);
    if (!notice.exec())
        return abandon(&notice);
    if (!notice.next()) {
        // next() returning false with no error means the id has no row.
        if (notice.lastError().isValid())
            return abandon(&notice);
        return refuse(QStringLiteral("the register holds no notice %1").arg(mark.markedId));
    }
    if (notice.value(0).toString() != RegisterRecord::kNotice)
        return refuse(QStringLiteral("record %1 is not a notice").arg(mark.markedId));
    QSqlQuery earlier(db);
    earlier.prepare(QStringLiteral(
        "SELECT mark FROM register_entry WHERE marked_id > 0 AND kind = ? AND marked_id = ? ORDER BY id"));
    earlier.addBindValue(RegisterRecord::kMark);
    earlier.addBindValue(mark.markedId);
    if (!earlier.exec())
        return abandon(&earlier);
    // The names of the earlier marks, in id order, go to markRefusal together with the new mark
    // and its witness.
    QStringList names;
    while (earlier.next())
        names << earlier.value(0).toString();
    if (earlier.lastError().isValid())
        return abandon(&earlier);
    const QString refusal = Discipline::markRefusal(mark.mark, names, mark.witness);
    if (!refusal.isEmpty())
        return refuse(QStringLiteral("notice %1: %2").arg(mark.markedId).arg(refusal));

    // The head is read inside the transaction, after the checks. A head of 41 gives the mark id
    // 42, chained to record 41's hash.
    Head head;
    if (!readHead(&head))
        return abandon(nullptr);
    mark.kind = RegisterRecord::kMark;
    mark.id = head.id + 1;
    mark.previousHash = head.hash;
    // The hash is computed only after kind, id and previousHash are set.
    mark.hash = hashOf(mark);
    QSqlQuery insert(db);
    insert.prepare(RegisterSql::insertStatement());
    RegisterSql::bindRecord(insert, mark);
    if (!insert.exec())
        return abandon(&insert);
    head = { mark.id, mark.hash };
    // The head moves and the transaction commits before anchor runs, so the anchor names only
    // committed records.
    if (!writeHead(head) || !commit())
        return abandon(nullptr);
    anchor(head);
    return true;
}

bool NoticeRegister::keepCopy(
    const QString& location, const QString& file, RegisterRecord* mark, bool* made, QString* error)
{
    *made = false;
    // The file is hashed first because the hash names the kept copy.
    const QString sha = FileSha256(file);
    if (sha.isEmpty())
        return *error = QStringLiteral("it cannot be read"), false;
    const QString folder = QFileInfo(location).absolutePath() + QStringLiteral("/copies");
    // MakePrivateFolder returns an errno value, which is turned into text here.
    if (const int failed = FileOps::MakePrivateFolder(folder))
        return *error = QString::fromLocal8Bit(std::strerror(failed)), false;
    const QString suffix = QFileInfo(file).suffix().toLower();
    const QString kept
        = folder + QLatin1Char('/') + sha + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    if (!QFileInfo::exists(kept)) {
        try {
            FileOps::CopyReplacing(file, kept);
            // The copy keeps the scan's mode; it is the user's alone (in a folder that is too).
            QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner);
        } catch (const StepError& e) {
            return *error = e.description(), false;
        }
        *made = true;
    }
    // The mark points at the copy even when the copy already existed.
    mark->copySha256 = sha;
    mark->copyPath = kept;
    return true;
}
