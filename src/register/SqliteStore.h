#pragma once

#include "register/RegisterStore.h"

#include <sys/types.h>

// A register in an SQLite file of the user's own (0600, its folder 0700). The file is
// never deleted, replaced or repaired when it cannot be read as a register.
class SqliteStore : public RegisterStore
{
public:
    explicit SqliteStore(const QString& path);

    static constexpr int kBusyTimeoutMs = 5000;
    // The log is copied into the file every this many commits of a connection.
    static constexpr int kCheckpointEvery = 200;

    QString location() const override { return m_path; }
    bool open(const QString& connection, Access access, QString* error) override;
    bool created() const override { return m_created; }
    Identity identity() const override;
    void setPatience(QSqlDatabase& db, int milliseconds) override;
    int patience() const override { return m_patience; }
    int schemaVersion(QSqlDatabase& db, QString* error) override;
    QString setSchemaVersion(QSqlDatabase& db, int version) override;
    bool holdsOtherTables(QSqlDatabase& db) override;
    QString ready(QSqlDatabase& db) override;
    QString beginWrite(QSqlDatabase& db, bool* busy = nullptr) override;
    void committed(QSqlDatabase& db) override;
    QString erase(QSqlDatabase& db) override;
    void closing(QSqlDatabase& db) override;
    QString reason(const QSqlError& error) const override;
    bool busy(const QSqlError& error) const override;

private:
    bool makeFile(QString* error);
    QString cannotOpen(Access access) const;

    QString m_path;
    bool m_created = false;
    bool m_readOnly = false;
    int m_patience = kBusyTimeoutMs;
    int m_commits = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
