#pragma once

#include "register/RegisterStore.h"

#include <QMap>

// A team's register on a PostgreSQL server, named by "postgresql://[user@]host[:port]/dbname
// [?option=value&...]". The server enforces what matters: its tables belong to a role nobody
// logs in as, people are granted brindlemark_manager, brindlemark_hr or brindlemark_admin,
// records are only ever appended (a trigger refuses the rest), a manager reads the notices
// they recorded, and only an administrator's functions remove. Credentials come from
// libpq's own places (~/.pgpass, a service file, PGPASSWORD, client certificates): an
// address holding a password is refused, so that it is never kept or shown.
class PgStore : public RegisterStore
{
public:
    explicit PgStore(const QString& address);

    // The address parsed: libpq's keywords and values (host, port, user, dbname, options).
    // False with `error` when it is not an address the program accepts.
    static bool parse(const QString& address, QMap<QString, QString>* keywords, QString* error);
    // "host/dbname": how messages name the server.
    QString server() const;

    // Every statement waits at most this long for the chain's lock by default.
    static constexpr int kLockWaitMs = 5000;
    // How long connecting may take before the server counts as away.
    static constexpr int kConnectSeconds = 3;

    QString location() const override { return m_address; }
    bool open(const QString& connection, Access access, QString* error) override;
    bool created() const override { return false; }
    Identity identity() const override { return Identity::Same; }
    void setPatience(QSqlDatabase& db, int milliseconds) override;
    int patience() const override { return m_patience; }
    int schemaVersion(QSqlDatabase& db, QString* error) override;
    QString setSchemaVersion(QSqlDatabase& db, int version) override;
    bool holdsOtherTables(QSqlDatabase& db) override;
    QString ready(QSqlDatabase&) override { return {}; }
    QString beginWrite(QSqlDatabase& db, bool* busy = nullptr) override;
    void committed(QSqlDatabase&) override { }
    QString erase(QSqlDatabase& db) override;
    void closing(QSqlDatabase&, bool) override { }
    bool keyed() const override { return false; }
    bool keepsHead() const override { return true; }
    bool shared() const override { return true; }
    QString cannotReadAll(QSqlDatabase& db) override;
    QString knownOriginStatement() const override;
    bool removeEntry(QSqlDatabase& db, qint64 id, qint64 removalId, QSqlError* failure) override;
    QString earlierStatement() const override;
    bool conflict(const QSqlError& error) const override;
    bool lost(const QSqlError& error) const override;
    QString enforce(QSqlDatabase& db) override;
    QString reason(const QSqlError& error) const override;
    bool busy(const QSqlError& error) const override;

private:
    QString m_address;
    QMap<QString, QString> m_keywords;
    QString m_parseError;
    int m_patience = kLockWaitMs;
};
