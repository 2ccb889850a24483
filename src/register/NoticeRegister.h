#pragma once

#include "register/RegisterRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

// The register of issued notices: one database file, opened by one connection of its own
// (use an object from one thread only). Several programs may hold it open and append at
// once; each change is one transaction, so a program killed at any moment leaves either
// the whole entry or none of it.
//
// A file that cannot be read as a register is never deleted, replaced or repaired: every
// call fails with error() saying why.
class NoticeRegister
{
public:
    explicit NoticeRegister(const QString& path);
    ~NoticeRegister();
    NoticeRegister(const NoticeRegister&) = delete;
    NoticeRegister& operator=(const NoticeRegister&) = delete;

    // $XDG_DATA_HOME/brindlemark/register.sqlite (~/.local/share/brindlemark/...).
    static QString defaultPath();

    const QString& path() const { return m_path; }
    // Why the last call failed, in words for the user.
    const QString& error() const { return m_error; }

    // Opens the file, creating it (0600, its folder 0700) when `create` and it does not
    // exist, and brings its schema up to date. Every other call opens it when needed.
    bool open(bool create = true);

    // Appends `record` (its id, previous hash and hash are set here). False on failure,
    // and nothing is written.
    bool add(RegisterRecord& record);
    // Appends all of `records` in one transaction: all or none.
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
    };
    // Newest first. False on failure.
    bool list(const Filter& filter, QList<RegisterRecord>* records);
    // The entry `id`; false with an empty error when there is none.
    bool find(qint64 id, RegisterRecord* record);

    // The notices recorded for the employee `employeeId` (exactly, any letter case) since
    // `sinceUtc`, oldest first.
    bool noticesFor(const QString& employeeId, const QDateTime& sinceUtc, QList<RegisterRecord>* records);

    enum class FileStatus { Unchanged, Changed, Missing };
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
    };
    // Checks the chain and every recorded file. False when the register cannot be read.
    bool verify(Verification* result);

    // Removes every notice for the employee `employeeId` (exactly, any letter case), or
    // recorded before `beforeUtc`, and appends one removal entry saying how many went, by
    // whom and why. Returns how many were removed, or -1 on failure (nothing removed).
    qint64 forget(const QString& employeeId, const QString& login, const QString& host);
    qint64 purge(const QDateTime& beforeUtc, const QString& why, const QString& login, const QString& host);

    // The current time in the register's form, "yyyy-MM-ddTHH:mm:ss.zzzZ".
    static QString utcStamp(const QDateTime& time);

private:
    bool fail(const QString& reason);
    bool migrate();
    bool readHead(qint64* id, QString* hash);
    qint64 removeWhere(const QString& condition, const QList<QVariant>& values, const QString& why,
        const QString& login, const QString& host);

    QString m_path;
    QString m_connection;
    QString m_error;
    bool m_open = false;
};
