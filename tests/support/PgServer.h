#pragma once

#include <QString>
#include <QStringList>
#include <QTest>

// Skips the test when PostgreSQL is not installed on a developer's machine; in CI (CI set)
// fails it instead.
#define REQUIRE_PG_SERVER(server)                                                                            \
    do {                                                                                                     \
        if (!(server).error().isEmpty()) {                                                                   \
            if (qEnvironmentVariableIsSet("CI"))                                                             \
                QFAIL(qPrintable((server).error()));                                                         \
            QSKIP(qPrintable((server).error()));                                                             \
        }                                                                                                    \
    } while (false)

// A PostgreSQL 15 cluster of the test's own: initdb and pg_ctl on a Unix socket in a
// temporary folder, run as "nobody" when the tests run as root (the server refuses root).
// Its superuser is "postgres"; logins are trusted on the socket. Stopped and removed when
// the object goes; a watcher stops it too if the test process dies first.
class PgServer
{
public:
    // `durable`: every commit reaches the disk, as on a real server (benches); tests skip
    // the flushes.
    explicit PgServer(bool durable = false);
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Why it does not run; empty when it does.
    QString error() const { return m_error; }
    QString socketFolder() const { return m_dir; }
    // "postgresql://user@/dbname?host=<socket folder>".
    QString address(const QString& user, const QString& dbname = QStringLiteral("team")) const;

    // Runs SQL through psql as `user` (ON_ERROR_STOP); true on success, `output` its stdout
    // and stderr.
    bool psql(const QString& user, const QString& sql, QString* output = nullptr,
        const QString& dbname = QStringLiteral("team")) const;

    bool stop();
    bool start();

private:
    bool run(const QStringList& command, QString* output = nullptr) const;

    QString m_error;
    QString m_dir;
    QString m_bin;
    bool m_asNobody = false;
    bool m_running = false;
    bool m_durable = false;
};
