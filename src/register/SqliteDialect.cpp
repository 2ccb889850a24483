#include "register/SqliteDialect.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

namespace {

// SQLite's primary result codes that a user can act on.
enum : int {
    kPerm = 3,
    kBusy = 5,
    kLocked = 6,
    kReadOnly = 8,
    kIoErr = 10,
    kCorrupt = 11,
    kFull = 13,
    kCantOpen = 14,
    kNotADb = 26,
};

QString Exec(QSqlDatabase& db, const QString& statement)
{
    QSqlQuery q(db);
    if (!q.exec(statement))
        return SqliteDialect::reason(q.lastError());
    return {};
}

} // namespace

namespace SqliteDialect {

QString configure(QSqlDatabase& db)
{
    for (const QString& pragma : { QStringLiteral("PRAGMA busy_timeout = %1").arg(kBusyTimeoutMs),
             QStringLiteral("PRAGMA foreign_keys = ON"), QStringLiteral("PRAGMA synchronous = NORMAL"),
             QStringLiteral("PRAGMA wal_autocheckpoint = 0") }) {
        const QString error = Exec(db, pragma);
        if (!error.isEmpty())
            return error;
    }
    return {};
}

QString useWriteAheadLog(QSqlDatabase& db)
{
    // The switch reads the file, then locks it for writing within one statement; SQLite
    // answers "busy" at once, without its busy timeout, when another program is writing
    // meanwhile (as when programs create the register at the same moment), so it waits here.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            return {};
        const int code = q.lastError().nativeErrorCode().toInt() & 0xff;
        if ((code != kBusy && code != kLocked) || waited.elapsed() > kBusyTimeoutMs)
            return reason(q.lastError());
        QThread::msleep(10);
    }
}

void checkpoint(QSqlDatabase& db)
{
    Exec(db, QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}

int schemaVersion(QSqlDatabase& db, QString* error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        *error = reason(q.lastError());
        return -1;
    }
    return q.value(0).toInt();
}

QString setSchemaVersion(QSqlDatabase& db, int version)
{
    // A pragma takes no bound value; `version` is our own number.
    return Exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version));
}

bool holdsOtherTables(QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) && q.next() && q.value(0).toInt() > 0;
}

QString beginWrite(QSqlDatabase& db)
{
    return Exec(db, QStringLiteral("BEGIN IMMEDIATE"));
}

QString reason(const QSqlError& error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff;
    const QString detail = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
    switch (code) {
    case kBusy:
    case kLocked:
        return QStringLiteral("it is locked by another program (waited %1 s)").arg(kBusyTimeoutMs / 1000);
    case kFull:
        return QStringLiteral("the disk is full");
    case kReadOnly:
        return QStringLiteral("it cannot be written (read-only)");
    case kPerm:
        return QStringLiteral("permission denied");
    case kNotADb:
        return QStringLiteral("the file is not a register database");
    case kCorrupt:
        return QStringLiteral("the file is damaged");
    case kCantOpen:
        return QStringLiteral("it cannot be opened");
    case kIoErr:
        return QStringLiteral("reading or writing it failed (%1)").arg(detail);
    default:
        return detail.isEmpty() ? error.text() : detail;
    }
}

} // namespace SqliteDialect
