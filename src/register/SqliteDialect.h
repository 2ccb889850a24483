#pragma once

#include <QString>

class QSqlDatabase;
class QSqlError;

// Everything the register says only to SQLite: the connection's settings, the schema's
// version, the write lock, the catalogue and the driver's error codes. The rest of the
// register speaks SQL that a server database understands as well.
namespace SqliteDialect {

inline constexpr const char* kDriver = "QSQLITE";
inline constexpr int kBusyTimeoutMs = 5000;

// A busy timeout, foreign keys, and the log synced at its checkpoints: a program killed at
// any moment keeps every commit whole; a power cut may lose the last commits, never a part
// of one (a synced commit costs about 4 ms, over the budget of a save). The log is copied
// into the file when a connection closes (checkpoint()), not by the commit that fills it,
// which would then take up to 40 ms. Returns an error or nothing.
QString configure(QSqlDatabase& db);
// Copies what the log holds into the file, as far as no reader needs it; never waits.
void checkpoint(QSqlDatabase& db);
// Readers never wait for a writer. Changes the file: only for a file known to be ours.
QString useWriteAheadLog(QSqlDatabase& db);

// The schema version the file holds (0: none yet); -1 and `error` when it cannot be read.
int schemaVersion(QSqlDatabase& db, QString* error);
// Part of the migration's transaction.
QString setSchemaVersion(QSqlDatabase& db, int version);

// Whether the file holds tables although it has no register schema: someone else's database.
bool holdsOtherTables(QSqlDatabase& db);

// Starts a transaction that holds the write lock from its first statement, so that
// reading the chain's last link and appending to it cannot interleave with another writer.
QString beginWrite(QSqlDatabase& db);

// The reason in words a user understands, from the driver's error.
QString reason(const QSqlError& error);

} // namespace SqliteDialect
