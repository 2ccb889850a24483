#pragma once

#include <QString>

#include <memory>

class QSqlDatabase;
class QSqlError;

// Everything about a register that depends on where and in what engine it is kept: making
// and opening its connection, the engine's settings, the write lock, the schema's version,
// its errors in words, and what a removal must do so that no byte of it remains. The
// register's own statements (schema, chain, removal) are portable SQL over the
// connection this gives.
class RegisterStore
{
public:
    virtual ~RegisterStore() = default;

    // A register named by a path, or by a "postgresql://" address on a server.
    static std::unique_ptr<RegisterStore> at(const QString& location);
    static bool isServer(const QString& location);
    // Whether there is a register to read there: a server's always is, a file once made.
    static bool exists(const QString& location);

    // The path or address the user knows the register by.
    virtual QString location() const = 0;

    enum class Access {
        Read, // nothing is made or changed; a read-only disk is enough
        Write, // the register is made when it does not exist
        Own, // made or brought up to date by its owner (a server's register is never
             // changed in shape by those who only record)
    };
    // Opens `connection` (a name of Qt SQL's registry). False with `error`.
    virtual bool open(const QString& connection, Access access, QString* error) = 0;
    // Whether open() made the register's file just now.
    virtual bool created() const = 0;

    enum class Identity { Same, Gone, Replaced };
    // Whether the register the connection holds is still the one at location(): checked
    // before each write, so that a register deleted or put back from a backup meanwhile is
    // not written through a connection to what was there.
    virtual Identity identity() const = 0;

    // How long a statement waits for another program's lock before it fails as busy.
    virtual void setPatience(QSqlDatabase& db, int milliseconds) = 0;
    virtual int patience() const = 0;

    // The schema version the register holds (0: none yet); -1 and `error` when unreadable.
    virtual int schemaVersion(QSqlDatabase& db, QString* error) = 0;
    virtual QString setSchemaVersion(QSqlDatabase& db, int version) = 0;
    // Whether it holds tables although it has no register schema: someone else's database.
    virtual bool holdsOtherTables(QSqlDatabase& db) = 0;
    // Called once the schema is known to be the register's.
    virtual QString ready(QSqlDatabase& db) = 0;

    // Starts a transaction that holds the write lock from its first statement, so that
    // reading the chain's end and appending to it cannot interleave with another writer.
    virtual QString beginWrite(QSqlDatabase& db, bool* busy = nullptr) = 0;
    // After each committed write: keeps the engine's logs bounded.
    virtual void committed(QSqlDatabase& db) = 0;
    // After a committed removal: no byte of the removed records remains anywhere the
    // engine keeps them. Returns an error or nothing.
    virtual QString erase(QSqlDatabase& db) = 0;
    // Before the connection closes; `replaced`: the register at location() is no longer the
    // one the connection holds, and must not inherit anything of it.
    virtual void closing(QSqlDatabase& db, bool replaced) = 0;

    // Whether the records' hashes take the register's key (kept on this machine). A server's
    // register is kept by the server instead: nobody but its superuser may change what
    // was appended, and an anchor kept outside it catches that case.
    virtual bool keyed() const { return true; }
    // Whether the engine itself moves the chain's end as records are appended.
    virtual bool keepsHead() const { return false; }
    // Whether others' records are kept here too: their files are on their own machines.
    virtual bool shared() const { return false; }
    // Why this user cannot read every record (empty: they can), for verify.
    virtual QString cannotReadAll(QSqlDatabase&) { return {}; }
    // "SELECT 1 ..." with one place for an origin: whether a record was sent before.
    virtual QString knownOriginStatement() const;
    // Inside a removal's transaction: keeps the link of entry `id`, then deletes it.
    virtual bool removeEntry(QSqlDatabase& db, qint64 id, qint64 removalId, QSqlError* failure);
    // What a notice's earlier notices are read with, when the user may not read every
    // record: "SELECT id, recorded_utc, local_date, notice_date, employee_name, infraction,
    // warning_level, expiry_date, marks" (the marks' names joined by commas, oldest first)
    // over places for the employee's key and the earliest time. Empty: read the records.
    virtual QString earlierStatement() const { return {}; }
    // Whether a write failed for a reason that is gone when it is done again (a conflict
    // with another writer).
    virtual bool conflict(const QSqlError&) const { return false; }
    // Whether the connection itself was lost: the next call opens it again.
    virtual bool lost(const QSqlError&) const { return false; }
    // After the schema is current, for its owner: what the engine itself enforces.
    virtual QString enforce(QSqlDatabase&) { return {}; }

    // The reason in words a user understands.
    virtual QString reason(const QSqlError& error) const = 0;
    // Whether the failure was another program holding the register.
    virtual bool busy(const QSqlError& error) const = 0;
};
