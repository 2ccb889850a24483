/*
 * Picks the store class for a location, and supplies the engine-neutral defaults for checking a
 * sent record's origin and for removing one entry while keeping its link.
 */
#include "register/RegisterStore.h"

#include "register/PgStore.h"
#include "register/SqliteStore.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

std::unique_ptr<RegisterStore> RegisterStore::at(const QString& location)
{
    if (isServer(location))
        return std::make_unique<PgStore>(location);
    return std::make_unique<SqliteStore>(location);
}

bool RegisterStore::isServer(const QString& location)
{
    return location.startsWith(QLatin1String("postgresql://"))
        || location.startsWith(QLatin1String("postgres://"));
}

bool RegisterStore::exists(const QString& location)
{
    return isServer(location) || QFileInfo::exists(location);
}

QString RegisterStore::knownOriginStatement() const
{
    return QStringLiteral("SELECT 1 FROM register_entry WHERE origin = ?");
}

bool RegisterStore::removeEntry(QSqlDatabase& db, qint64 id, qint64 removalId, QSqlError* failure)
{
    QSqlQuery link(db);
    link.prepare(QStringLiteral("INSERT INTO removed_link (id, previous_hash, hash, removal_id) "
                                "SELECT id, previous_hash, hash, ? FROM register_entry WHERE id = ?"));
    link.addBindValue(removalId);
    link.addBindValue(id);
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM register_entry WHERE id = ?"));
    remove.addBindValue(id);
    // The link is copied first, and the delete runs only if that succeeded; an id with no row
    // copies and deletes nothing and still returns true.
    if (link.exec() && remove.exec())
        return true;
    *failure = link.lastError().isValid() ? link.lastError() : remove.lastError();
    return false;
}
