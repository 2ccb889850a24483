#pragma once

#include "register/RegisterRecord.h"
#include "register/RegisterStore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlError>
#include <QString>

#include <functional>
#include <limits>
#include <memory>

class QSqlDatabase;
class QSqlQuery;

// The register of issued notices, opened by one connection of its own (use an object from
// one thread only). Several programs may hold it open and append at once; each change is
// one transaction, so a program killed at any moment leaves either the whole entry or none
// of it. The records form a chain hashed with the register's key; the chain's end is also
// anchored outside the register (RegisterKeyring), so that removed newest records, an
// emptied register and records rewritten without the key are all found by verify().
//
// A register that cannot be read is never deleted, replaced or repaired: every call fails
// with error() saying why.
class NoticeRegister
{
public:
    explicit NoticeRegister(const QString& location);
    ~NoticeRegister();
    NoticeRegister(const NoticeRegister&) = delete;
    NoticeRegister& operator=(const NoticeRegister&) = delete;

    // $XDG_DATA_HOME/brindlemark/register.sqlite (~/.local/share/brindlemark/...).
    static QString defaultPath();

    QString path() const { return m_store->location(); }
    // Why the last call failed, in words for the user.
    const QString& error() const { return m_error; }
    // Whether it failed because another program held the register.
    bool wasBusy() const { return m_busy; }
    // What the user should hear about the last write besides its outcome (a register
    // found gone and started anew); empty once taken.
    QString takeNews() { return std::exchange(m_news, QString()); }

    // Opens the register, creating it when `create` and it does not exist, and brings its
    // schema up to date; without `create` nothing is written when it is current. Every
    // other call opens it when needed.
    bool open(bool create = true);
    // Makes the register or brings it up to date, as its owner; on a server also what the
    // server enforces (roles, rights, triggers). `outcome` says what was done.
    bool initialize(QString* outcome);
    // How long a write waits for another program's lock (5 s unless set).
    void setPatience(int milliseconds);

    // Appends `record` (its id, previous hash and hash are set here). False on failure,
    // and nothing is written.
    bool add(RegisterRecord& record);
    // Appends all of `records` in one transaction: all or none. A record whose origin the
    // register holds already is not appended again (its id stays 0).
    bool addAll(QList<RegisterRecord>& records);

    struct Filter
    {
        QString employee; // part of the name or ID, any letter case
        QString sinceDate; // "yyyy-MM-dd", local dates, inclusive
        QString untilDate;
        bool noticesOnly = true; // leave out the removals
        int limit = -1;
        // Only what a table shows: date, the nine values but the texts of improvement and
        // consequences, the file's path and size. Reads a large register in a third of the time.
        bool summary = false;
        bool activeOnly = false; // only warnings still in force (Discipline::active)
    };
    // Newest first, each notice with its status. False on failure, a register that cannot
    // be read to its end included.
    bool list(const Filter& filter, QList<RegisterRecord>* records);

    // In RegisterMarks.cpp.
    // The marks of every notice, by the notice's id, oldest first.
    bool marks(QHash<qint64, QList<RegisterRecord>>* byNotice);
    // Sets each notice's status from `byNotice` (marks()) and its expiry as of today.
    static void setStatus(
        QList<RegisterRecord>& records, const QHash<qint64, QList<RegisterRecord>>& byNotice);
    // Appends `mark` (kind, mark, markedId, markDate, witness, copy set by the caller) after
    // the notice it names, checking under the write lock that the notice is there and that
    // the mark may follow its marks so far (Discipline::markRefusal). False with error(),
    // and nothing written; refused() then says it was the mark, not the register.
    bool addMark(RegisterRecord& mark);
    bool refused() const { return m_refused; }
    // Keeps a copy of `file` (a scanned signed notice) private in "copies" beside the
    // register at `location`, named by its SHA-256, and sets the mark's copy; `made`: the
    // copy was not there before.
    static bool keepCopy(
        const QString& location, const QString& file, RegisterRecord* mark, bool* made, QString* error);
    // The notices of the employee `employeeId` with their status, oldest first.
    bool warningsFor(const QString& employeeId, QList<RegisterRecord>* notices);
    // The day a notice's warning lapses: its recorded expiry, or for a notice recorded
    // before expiries were kept, its day plus the period of its level.
    static QDate expiryOf(const RegisterRecord& notice);
    // The entry `id`; false with an empty error when there is none.
    bool find(qint64 id, RegisterRecord* record);

    // The notices recorded for the employee `employeeId` since `sinceUtc`, oldest first.
    bool noticesFor(const QString& employeeId, const QDateTime& sinceUtc, QList<RegisterRecord>* records);

    enum class FileStatus { Unchanged, Changed, Missing, Superseded, Unreadable };
    struct Finding
    {
        qint64 id = 0;
        QString text;
    };
    struct Verification
    {
        QList<Finding> findings; // empty: all intact
        qint64 entries = 0;
        qint64 files = 0;
        QHash<qint64, FileStatus> fileStatus; // by notice id
        QHash<qint64, qint64> supersededBy; // a notice whose file a later notice replaced
        bool cancelled = false;
    };
    // Files checked so far and of how many; returns false to stop.
    using Progress = std::function<bool(qint64 done, qint64 total)>;
    // Checks the chain, its key and its anchored end, every column, and every recorded file.
    // False when the register cannot be read to its end.
    bool verify(Verification* result, const Progress& progress = {});

    // The notices an erasure of `employee` removes: those whose ID, or whose name, is
    // `employee` (in Unicode's compatibility form, any letter case), oldest first.
    bool matching(const QString& employee, QList<RegisterRecord>* records);
    // Those recorded before `beforeUtc`.
    bool olderThan(const QDateTime& beforeUtc, QList<RegisterRecord>* records);
    // Removes `records` (from matching() or olderThan()) and appends one removal entry saying
    // how many went, by whom and why; afterwards no byte of them remains in the register's
    // files. Returns how many were removed, or -1 on failure (nothing removed).
    qint64 remove(
        const QList<RegisterRecord>& records, const QString& why, const QString& login, const QString& host);

    // matching() or olderThan(), then remove(): how many were removed, or -1.
    qint64 forget(const QString& employee, const QString& login, const QString& host);
    qint64 purge(const QDateTime& beforeUtc, const QString& why, const QString& login, const QString& host);

    // The current time in the register's form, "yyyy-MM-ddTHH:mm:ss.zzzZ".
    static QString utcStamp(const QDateTime& time);

private:
    friend class RegisterVerifier;
    friend class RegisterRemover;

    static constexpr qint64 kNeverKeyed = std::numeric_limits<qint64>::max();
    static constexpr int kAttempts = 5;

    bool fail(const QString& reason);
    bool failQuery(const QSqlQuery& q);
    bool failWith(const QSqlError& error);
    QSqlDatabase database() const;
    bool openAs(RegisterStore::Access access);
    bool migrate(RegisterStore::Access access);
    bool appendAll(QList<RegisterRecord>& records);
    bool skipKnown(QSqlQuery& known, QList<RegisterRecord>& records);
    QString hashOf(const RegisterRecord& record) const;
    bool startKeyedChain(bool created);
    bool current();
    void close();
    struct Head
    {
        qint64 id = 0;
        QString hash;
    };
    bool readHead(Head* head);
    bool writeHead(const Head& head);
    void anchor(const Head& head);
    bool chainKey(bool create);
    bool commit();
    bool readRecords(QSqlQuery& q, QList<RegisterRecord>* records, bool summary);

    std::unique_ptr<RegisterStore> m_store;
    QString m_connection;
    QString m_error;
    QString m_news;
    bool m_busy = false;
    bool m_refused = false;
    QSqlError m_failure; // the last failed statement's error
    bool m_lost = false; // the connection broke: opened again at the next call
    bool m_open = false;
    bool m_writable = false;
    bool m_empty = false; // a file without a schema, opened for reading
    QString m_registerId;
    bool m_madeKey = false;
    qint64 m_keyedFrom = 1;
    QByteArray m_key;
};
