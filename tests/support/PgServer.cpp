/*
 * Runs a throwaway PostgreSQL 15 server for tests in a fresh /tmp folder. initdb makes a
 * trust-auth cluster, pg_ctl starts it listening only on a Unix socket in that folder, and a
 * database "team" is created. Each failed step leaves a message in m_error and ends the
 * constructor early. A detached shell watcher stops the server and deletes the folder if the test
 * process dies; otherwise the destructor does the same. When run as root, the server's tools run
 * as nobody through runuser.
 */
#include "PgServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace {

// Only programs under this folder are rerouted through runuser in run().
const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin");
// With listen_addresses empty, the port only names the socket file inside m_dir.
const QString kPort = QStringLiteral("5432");

} // namespace

PgServer::PgServer(bool durable)
    : m_bin(kBin)
    , m_durable(durable)
{
    if (!QFile::exists(m_bin + QStringLiteral("/initdb"))
        || !QFile::exists(QStringLiteral("/usr/bin/psql"))) {
        m_error = QStringLiteral("PostgreSQL 15 is not installed (packages postgresql, postgresql-client)");
        return;
    }
    // As root, the server's tools run as nobody, so nobody must own the folder.
    m_asNobody = ::geteuid() == 0;
    // mkdtemp replaces the XXXXXX in place, so the array then holds the path it made.
    char pattern[] = "/tmp/brindlemark-pg-XXXXXX";
    if (!::mkdtemp(pattern)) {
        m_error = QStringLiteral("cannot make a folder for the server");
        return;
    }
    m_dir = QString::fromLocal8Bit(pattern);
    if (m_asNobody && !run({ QStringLiteral("chown"), QStringLiteral("nobody:nogroup"), m_dir })) {
        m_error = QStringLiteral("cannot give the server's folder to nobody");
        return;
    }
    QString output;
    if (!run({ m_bin + QStringLiteral("/initdb"), QStringLiteral("-D"), m_dir + QStringLiteral("/data"),
                 QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("--auth=trust"),
                 QStringLiteral("--no-sync"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                 QStringLiteral("--locale=C.UTF-8") },
            &output)) {
        // Only the last 400 characters of initdb's output are kept.
        m_error = QStringLiteral("initdb failed: %1").arg(output.right(400));
        return;
    }
    // When this process dies without stopping it, the server goes too.
    const QString watcher
        = QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; "
                         "%2/pg_ctl stop -m immediate -D %3/data >/dev/null 2>&1; rm -rf %3")
              .arg(QCoreApplication::applicationPid())
              .arg(m_bin, m_dir);
    // The watcher checks this process with kill -0 every second; once it is gone, it stops the
    // server at once and removes the folder.
    QProcess::startDetached(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), watcher });
    if (!start())
        return;
    // Connects as the superuser made by initdb -U postgres, to its built-in postgres database.
    if (!psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE team"), &output,
            QStringLiteral("postgres")))
        m_error = QStringLiteral("cannot make the database: %1").arg(output);
}

PgServer::~PgServer()
{
    // Stop first: the data directory lies inside the folder being removed.
    stop();
    if (!m_dir.isEmpty())
        QDir(m_dir).removeRecursively();
}

bool PgServer::run(const QStringList& command, QString* output) const
{
    QStringList args = command;
    QString program = args.takeFirst();
    // For example, pg_ctl stop becomes runuser -u nobody -- /usr/lib/postgresql/15/bin/pg_ctl
    // stop; chown is run as is.
    if (m_asNobody && program.startsWith(m_bin)) {
        args = QStringList { QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), program }
            + args;
        program = QStringLiteral("/usr/sbin/runuser");
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A folder every user can enter, so a tool running as nobody does not start in one it cannot
    // read.
    p.setWorkingDirectory(QStringLiteral("/"));
    p.start(program, args);
    // A timeout, a crash or a nonzero exit all count as failure; the output is read either way.
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

bool PgServer::start()
{
    QString output;
    // With durable false, fsync is off: faster, but the data would not survive a crash.
    const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses='' -c fsync=%3 "
                                           "-c max_connections=60 -c shared_buffers=128MB")
                                .arg(m_dir, kPort, m_durable ? QStringLiteral("on") : QStringLiteral("off"));
    // -w waits until the server accepts connections, so a psql call right after can connect.
    m_running = run({ m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("start"), QStringLiteral("-w"),
                        QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-l"),
                        m_dir + QStringLiteral("/log"), QStringLiteral("-o"), options },
        &output);
    if (!m_running)
        m_error = QStringLiteral("the server did not start: %1").arg(output.right(400));
    return m_running;
}

bool PgServer::stop()
{
    if (!m_running)
        return true;
    // If pg_ctl stop fails, m_running stays true and a later stop() tries again.
    m_running = !run({ m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("stop"), QStringLiteral("-w"),
        QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-D"),
        m_dir + QStringLiteral("/data") });
    return !m_running;
}

QString PgServer::address(const QString& user, const QString& dbname) const
{
    return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4").arg(user, dbname, m_dir, kPort);
}

bool PgServer::psql(const QString& user, const QString& sql, QString* output, const QString& dbname) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // -X skips psqlrc, -A -t print bare rows without headers, and ON_ERROR_STOP turns an SQL error
    // into a nonzero exit.
    p.start(QStringLiteral("/usr/bin/psql"),
        { QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
            QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_dir,
            QStringLiteral("-p"), kPort, QStringLiteral("-U"), user, QStringLiteral("-d"), dbname,
            QStringLiteral("-c"), sql });
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return ok;
}
