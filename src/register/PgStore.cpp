#include "register/PgStore.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

namespace {

// If Qt's PostgreSQL plugin is absent, addDatabase with this name yields an invalid handle, which
// open checks right after.
const char* const kDriver = "QPSQL";
// The chain's lock, taken by every appending transaction: "brindle" in ASCII.
const char* const kChainLock = "SELECT pg_advisory_xact_lock(27981155612962917)";

// The five-character SQLSTATE, or empty when the driver reports none; lost() counts an empty state
// as a broken connection.
QString State(const QSqlError& error)
{
    return error.nativeErrorCode().trimmed();
}

// Prefers the server's own message and falls back to the driver's text when the server said
// nothing, as when a connection fails before any reply.
QString Detail(const QSqlError& error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    // libpq ends its messages with a line break, and may add a second line of hints.
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Runs `statements` in order; the first failure's words, or nothing.
QString Run(QSqlDatabase& db, const QStringList& statements, QSqlError* failure = nullptr)
{
    // Statements already run stay applied when a later one fails, unless the caller has opened a
    // transaction. A success returns an empty string, which callers test with isEmpty.
    for (const QString& statement : statements) {
        QSqlQuery q(db);
        if (!q.exec(statement)) {
            if (failure)
                *failure = q.lastError();
            return Detail(q.lastError());
        }
    }
    return {};
}

// The roles people are granted, the role that owns everything, and the schema; run by the
// register's owner before anything else, then acting as the owning role.
const QStringList& OwnerStatements()
{
    // Built once and shared. The order matters: the roles must exist before the schema names its
    // owner. A login that is not a superuser is granted brindlemark_owner so that SET ROLE can
    // succeed. The extension step swallows any error, so a server without pg_trgm still finishes
    // setup. The migration table is created after SET ROLE, so brindlemark_owner owns it.
    static const QStringList statements = {
        // "does not exist, skipping" is not news to the owner.
        QStringLiteral("SET client_min_messages = warning"),
        QStringLiteral("DO $$ BEGIN"
                       " IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'brindlemark_owner') THEN"
                       "  CREATE ROLE brindlemark_owner NOLOGIN; END IF;"
                       " IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'brindlemark_manager') THEN"
                       "  CREATE ROLE brindlemark_manager NOLOGIN; END IF;"
                       " IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'brindlemark_hr') THEN"
                       "  CREATE ROLE brindlemark_hr NOLOGIN; END IF;"
                       " IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'brindlemark_admin') THEN"
                       "  CREATE ROLE brindlemark_admin NOLOGIN; END IF;"
                       " IF NOT (SELECT rolsuper FROM pg_roles WHERE rolname = current_user)"
                       "  AND NOT pg_has_role(current_user, 'brindlemark_owner', 'MEMBER') THEN"
                       "  EXECUTE format('GRANT brindlemark_owner TO %I', current_user); END IF;"
                       " END $$"),
        QStringLiteral("CREATE SCHEMA IF NOT EXISTS brindlemark AUTHORIZATION brindlemark_owner"),
        // Finding a part of a name reads a trigram index where the server has the extension.
        QStringLiteral("DO $$ BEGIN CREATE EXTENSION IF NOT EXISTS pg_trgm WITH SCHEMA brindlemark;"
                       " EXCEPTION WHEN OTHERS THEN NULL; END $$"),
        QStringLiteral("SET ROLE brindlemark_owner"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS brindlemark.brindlemark_migration ("
                       " version INTEGER NOT NULL PRIMARY KEY,"
                       " applied_utc TIMESTAMPTZ NOT NULL DEFAULT now())"),
    };
    return statements;
}

// What the server enforces, brought up to date by every `register init` (each statement can
// run again). Run as the owning role, so that the functions act with its rights.
const QStringList& EnforcingStatements()
{
    // Unqualified table names resolve through the search_path that open sets, and these tables
    // must already exist. append_entry locks register_meta and accepts a row only if it extends
    // the head: with last_id 41 and a given last_hash, the next row needs id 42 and that
    // previous_hash. Otherwise it raises 40001, which conflict() reports. refuse_change lets a
    // DELETE through only inside remove_entry, which sets brindlemark.removing for the current
    // transaction and runs as the owner.
    static const QStringList statements = {
        // Who recorded a notice is the server's login, not what the program says.
        QStringLiteral("ALTER TABLE register_entry ADD COLUMN IF NOT EXISTS"
                       " recorded_by NAME NOT NULL DEFAULT session_user"),
        // Two records after the same one would fork the chain.
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS register_entry_follows"
                       " ON register_entry (previous_hash)"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS register_entry_sent_once"
                       " ON register_entry (origin) WHERE origin <> ''"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS register_entry_recorded_by"
                       " ON register_entry (recorded_by, id)"),
        // Each record must follow the chain's end; the end moves with it.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION brindlemark.append_entry() RETURNS trigger LANGUAGE plpgsql"
            " SECURITY DEFINER SET search_path = brindlemark, pg_temp AS $$"
            " DECLARE head_id BIGINT; head_hash TEXT;"
            " BEGIN"
            "  SELECT value::BIGINT INTO head_id FROM register_meta WHERE name = 'last_id' FOR UPDATE;"
            "  SELECT value INTO head_hash FROM register_meta WHERE name = 'last_hash' FOR UPDATE;"
            "  IF NEW.id <> head_id + 1 OR NEW.previous_hash <> head_hash THEN"
            "   RAISE EXCEPTION 'the record does not follow the end of the register'"
            "    USING ERRCODE = '40001';"
            "  END IF;"
            "  NEW.recorded_by := session_user;"
            "  UPDATE register_meta SET value = NEW.id::TEXT WHERE name = 'last_id';"
            "  UPDATE register_meta SET value = NEW.hash WHERE name = 'last_hash';"
            "  RETURN NEW;"
            " END $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION brindlemark.refuse_change() RETURNS trigger"
                       " LANGUAGE plpgsql SET search_path = brindlemark, pg_temp AS $$"
                       " BEGIN"
                       "  IF TG_OP = 'DELETE' AND TG_TABLE_NAME = 'register_entry'"
                       "   AND current_setting('brindlemark.removing', true) = 'on'"
                       "   AND current_user = 'brindlemark_owner' THEN RETURN OLD; END IF;"
                       "  RAISE EXCEPTION 'the register only takes new records: % is refused', TG_OP"
                       "   USING ERRCODE = '42501';"
                       " END $$"),
        QStringLiteral("DROP TRIGGER IF EXISTS register_entry_append ON register_entry"),
        QStringLiteral("CREATE TRIGGER register_entry_append BEFORE INSERT ON register_entry"
                       " FOR EACH ROW EXECUTE FUNCTION brindlemark.append_entry()"),
        QStringLiteral("DROP TRIGGER IF EXISTS register_entry_kept ON register_entry"),
        QStringLiteral("CREATE TRIGGER register_entry_kept BEFORE UPDATE OR DELETE ON register_entry"
                       " FOR EACH ROW EXECUTE FUNCTION brindlemark.refuse_change()"),
        QStringLiteral("DROP TRIGGER IF EXISTS register_entry_not_emptied ON register_entry"),
        QStringLiteral("CREATE TRIGGER register_entry_not_emptied BEFORE TRUNCATE ON register_entry"
                       " FOR EACH STATEMENT EXECUTE FUNCTION brindlemark.refuse_change()"),
        QStringLiteral("DROP TRIGGER IF EXISTS removed_link_kept ON removed_link"),
        QStringLiteral("CREATE TRIGGER removed_link_kept BEFORE UPDATE OR DELETE ON removed_link"
                       " FOR EACH ROW EXECUTE FUNCTION brindlemark.refuse_change()"),
        QStringLiteral("DROP TRIGGER IF EXISTS removed_link_not_emptied ON removed_link"),
        QStringLiteral("CREATE TRIGGER removed_link_not_emptied BEFORE TRUNCATE ON removed_link"
                       " FOR EACH STATEMENT EXECUTE FUNCTION brindlemark.refuse_change()"),
        // Removal keeps the chain verifiable: the link stays, the record goes.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION brindlemark.remove_entry(entry BIGINT, removal BIGINT) RETURNS VOID"
            " LANGUAGE plpgsql SECURITY DEFINER SET search_path = brindlemark, pg_temp AS $$"
            " BEGIN"
            "  IF NOT EXISTS (SELECT FROM register_entry WHERE id = removal AND kind = 'removal') THEN"
            "   RAISE EXCEPTION 'record % is not a removal', removal USING ERRCODE = '42501';"
            "  END IF;"
            "  PERFORM set_config('brindlemark.removing', 'on', true);"
            "  INSERT INTO removed_link (id, previous_hash, hash, removal_id)"
            "   SELECT e.id, e.previous_hash, e.hash, removal FROM register_entry e"
            "   WHERE e.id = entry AND e.kind IN ('notice', 'mark');"
            "  DELETE FROM register_entry WHERE id = entry AND kind IN ('notice', 'mark');"
            "  PERFORM set_config('brindlemark.removing', 'off', true);"
            " END $$"),
        // Whether a record was sent before, whoever sent it.
        QStringLiteral("CREATE OR REPLACE FUNCTION brindlemark.known(wanted TEXT) RETURNS BOOLEAN"
                       " LANGUAGE sql STABLE SECURITY DEFINER SET search_path = brindlemark, pg_temp AS $$"
                       " SELECT EXISTS (SELECT FROM register_entry WHERE origin = wanted) $$"),
        // What the next warning needs, across every manager: dates, never another manager's
        // texts or files.
        // Its shape changed with the warning's level: made again.
        QStringLiteral("DROP FUNCTION IF EXISTS brindlemark.earlier_notices(TEXT, TEXT)"),
        QStringLiteral(
            "CREATE FUNCTION brindlemark.earlier_notices(employee TEXT, since TEXT)"
            " RETURNS TABLE (id BIGINT, recorded_utc TEXT, local_date TEXT, notice_date TEXT,"
            "  employee_name TEXT, infraction TEXT, warning_level TEXT, expiry_date TEXT, marks TEXT)"
            " LANGUAGE sql STABLE SECURITY DEFINER SET search_path = brindlemark, pg_temp AS $$"
            " SELECT e.id, e.recorded_utc::TEXT, e.local_date::TEXT,"
            "  CASE WHEN r.mine THEN e.notice_date ELSE '' END,"
            "  CASE WHEN r.mine THEN e.employee_name ELSE '' END,"
            "  CASE WHEN r.mine THEN e.infraction ELSE '' END,"
            "  e.warning_level::TEXT, e.expiry_date::TEXT,"
            "  COALESCE((SELECT string_agg(m.mark, ',' ORDER BY m.id) FROM register_entry m"
            "   WHERE m.marked_id > 0 AND m.marked_id = e.id AND m.kind = 'mark'), '')"
            " FROM register_entry e, LATERAL (SELECT e.recorded_by = session_user"
            "  OR pg_has_role(session_user, 'brindlemark_hr', 'MEMBER')"
            "  OR pg_has_role(session_user, 'brindlemark_admin', 'MEMBER') AS mine) r"
            " WHERE e.employee_key = employee AND e.recorded_utc >= since AND e.kind = 'notice'"
            " ORDER BY e.id $$"),
        QStringLiteral("REVOKE ALL ON FUNCTION brindlemark.remove_entry(BIGINT, BIGINT) FROM PUBLIC"),
        QStringLiteral("REVOKE ALL ON FUNCTION brindlemark.known(TEXT) FROM PUBLIC"),
        QStringLiteral("REVOKE ALL ON FUNCTION brindlemark.earlier_notices(TEXT, TEXT) FROM PUBLIC"),
        QStringLiteral("REVOKE ALL ON FUNCTION brindlemark.append_entry() FROM PUBLIC"),
        QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA brindlemark FROM PUBLIC"),
        QStringLiteral("GRANT USAGE ON SCHEMA brindlemark"
                       " TO brindlemark_manager, brindlemark_hr, brindlemark_admin"),
        QStringLiteral("GRANT SELECT ON brindlemark_migration, register_meta"
                       " TO brindlemark_manager, brindlemark_hr, brindlemark_admin"),
        QStringLiteral("GRANT SELECT, INSERT ON register_entry TO brindlemark_manager, brindlemark_admin"),
        QStringLiteral("GRANT SELECT ON register_entry, removed_link TO brindlemark_hr, brindlemark_admin"),
        QStringLiteral("GRANT EXECUTE ON FUNCTION brindlemark.known(TEXT),"
                       " brindlemark.earlier_notices(TEXT, TEXT)"
                       " TO brindlemark_manager, brindlemark_hr, brindlemark_admin"),
        QStringLiteral(
            "GRANT EXECUTE ON FUNCTION brindlemark.remove_entry(BIGINT, BIGINT) TO brindlemark_admin"),
        QStringLiteral("ALTER TABLE register_entry ENABLE ROW LEVEL SECURITY"),
        QStringLiteral("DROP POLICY IF EXISTS own_notices ON register_entry"),
        QStringLiteral("CREATE POLICY own_notices ON register_entry FOR SELECT TO brindlemark_manager"
                       " USING (recorded_by = session_user)"),
        QStringLiteral("DROP POLICY IF EXISTS every_notice ON register_entry"),
        QStringLiteral("CREATE POLICY every_notice ON register_entry FOR SELECT"
                       " TO brindlemark_hr, brindlemark_admin USING (true)"),
        QStringLiteral("DROP POLICY IF EXISTS appended ON register_entry"),
        QStringLiteral("CREATE POLICY appended ON register_entry FOR INSERT"
                       " TO brindlemark_manager, brindlemark_admin WITH CHECK (recorded_by = session_user)"),
    };
    // earlier_notices is dropped and created again rather than replaced. For rows the caller did
    // not record, it blanks the notice date, name and infraction unless the caller is in
    // brindlemark_hr or brindlemark_admin.
    return statements;
}

} // namespace

// A bad address does not throw. Its message waits in m_parseError for open() to report, and the
// stored address keeps only the part before '?'.
PgStore::PgStore(const QString& address)
{
    if (!parse(address, &m_keywords, &m_parseError))
        m_address = address.section(QLatin1Char('?'), 0, 0);
    else
        m_address = address;
}

bool PgStore::parse(const QString& address, QMap<QString, QString>* keywords, QString* error)
{
    static const QRegularExpression shape(QStringLiteral(
        R"(^postgres(?:ql)?://(?:([^@/?]*)@)?(\[[^\]]*\]|[^:/?]*)(?::(\d+))?(?:/([^?]*))?(?:\?(.*))?$)"));
    const QRegularExpressionMatch m = shape.match(address);
    if (!m.hasMatch()) {
        *error = QStringLiteral("%1 is not a register's address (postgresql://[user@]host[:port]/database)")
                     .arg(address);
        return false;
    }
    // Each part is decoded only after the pattern has split the address, so an encoded '@' or '/'
    // inside a part cannot move the split points.
    auto decoded = [](const QString& part) { return QUrl::fromPercentEncoding(part.toUtf8()); };
    keywords->clear();
    const QString userInfo = m.captured(1);
    // Any colon in the part before '@' is taken as a user:password pair.
    if (userInfo.contains(QLatin1Char(':'))) {
        *error = QStringLiteral("a password does not belong in the register's address: keep it in ~/.pgpass "
                                "or a service file");
        return false;
    }
    if (!userInfo.isEmpty())
        keywords->insert(QStringLiteral("user"), decoded(userInfo));
    QString host = decoded(m.captured(2));
    // The brackets are stripped after decoding, so "[::1]" becomes "::1".
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    if (!host.isEmpty())
        keywords->insert(QStringLiteral("host"), host);
    // The pattern only lets digits into this group, so open's toInt sees a number.
    if (!m.captured(3).isEmpty())
        keywords->insert(QStringLiteral("port"), m.captured(3));
    if (!m.captured(4).isEmpty())
        keywords->insert(QStringLiteral("dbname"), decoded(m.captured(4)));
    // Empty pieces such as "a=1&&b=2" are skipped. A piece without '=' gets an empty value, and a
    // repeated key keeps its last value. A query key such as host replaces what the address part
    // set.
    for (const QString& pair : m.captured(5).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString key = decoded(pair.section(QLatin1Char('='), 0, 0));
        const QString value = decoded(pair.section(QLatin1Char('='), 1));
        if (key == QLatin1String("password")) {
            *error = QStringLiteral("a password does not belong in the register's address: keep it in "
                                    "~/.pgpass or a service file");
            return false;
        }
        // open joins options with ';' for setConnectOptions, so a ';' in a value would split one
        // option into two. Keys are limited to lowercase words.
        static const QRegularExpression word(QStringLiteral("^[a-z_]+$"));
        if (!word.match(key).hasMatch() || value.contains(QLatin1Char(';'))) {
            *error = QStringLiteral("the register's address has an option that cannot be used: %1").arg(key);
            return false;
        }
        keywords->insert(key, value);
    }
    return true;
}

// Used only in messages. The host shows as localhost when the address gave none, and the database
// part is empty when no dbname was given.
QString PgStore::server() const
{
    const QString host = m_keywords.value(QStringLiteral("host"), QStringLiteral("localhost"));
    return host + QLatin1Char('/') + m_keywords.value(QStringLiteral("dbname"));
}

// Returns false with *error set and the connection closed or unopened. A connection already
// registered under that name is reused rather than added again.
bool PgStore::open(const QString& connection, Access access, QString* error)
{
    if (!m_parseError.isEmpty()) {
        *error = m_parseError;
        return false;
    }
    // Passing false fetches the handle without opening it, so the options below are applied before
    // the first open.
    QSqlDatabase db = QSqlDatabase::contains(connection)
        ? QSqlDatabase::database(connection, false)
        : QSqlDatabase::addDatabase(QLatin1String(kDriver), connection);
    if (!db.isValid()) {
        *error = QStringLiteral("the PostgreSQL driver of Qt is not installed (libqt6sql6-psql)");
        return false;
    }
    // take() removes host, port, user and dbname, so only the remaining keywords reach the connect
    // options.
    QMap<QString, QString> options = m_keywords;
    db.setHostName(options.take(QStringLiteral("host")));
    if (options.contains(QStringLiteral("port")))
        db.setPort(options.take(QStringLiteral("port")).toInt());
    db.setUserName(options.take(QStringLiteral("user")));
    db.setDatabaseName(options.take(QStringLiteral("dbname")));
    // An address-supplied connect_timeout wins; application_name is always overwritten.
    if (!options.contains(QStringLiteral("connect_timeout")))
        options.insert(QStringLiteral("connect_timeout"), QString::number(kConnectSeconds));
    options.insert(QStringLiteral("application_name"), QStringLiteral("brindlemark"));
    QStringList pairs;
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    db.setConnectOptions(pairs.join(QLatin1Char(';')));
    if (!db.open()) {
        *error = reason(db.lastError());
        return false;
    }
    // m_patience is in milliseconds. Set outside a transaction, both settings last for the
    // session.
    QStringList setUp = { QStringLiteral("SET search_path = brindlemark"),
        QStringLiteral("SET lock_timeout = %1").arg(m_patience) };
    // The owner statements go first, so their SET ROLE comes before these two settings.
    if (access == Access::Own)
        setUp = OwnerStatements() + setUp;
    QSqlError failure;
    const QString failed = Run(db, setUp, &failure);
    if (!failed.isEmpty()) {
        *error = access == Access::Own
            ? QStringLiteral("the register cannot be set up on %1: %2").arg(server(), reason(failure))
            : reason(failure);
        db.close();
        return false;
    }
    return true;
}

// Stores the value for later opens and for reason()'s wording, and applies it to a live session at
// once. A failure of that SET is ignored.
void PgStore::setPatience(QSqlDatabase& db, int milliseconds)
{
    m_patience = milliseconds;
    if (db.isOpen())
        Run(db, { QStringLiteral("SET lock_timeout = %1").arg(milliseconds) });
}

// Returns -1 with *error set on failure, and 0 when the migration table does not exist or is
// empty. to_regclass returns null instead of raising, so a missing schema is not an error here.
int PgStore::schemaVersion(QSqlDatabase& db, QString* error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT to_regclass('brindlemark.brindlemark_migration') IS NOT NULL"))
        || !q.next()) {
        *error = reason(q.lastError());
        return -1;
    }
    if (!q.value(0).toBool())
        return 0;
    if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM brindlemark.brindlemark_migration"))
        || !q.next()) {
        *error = reason(q.lastError());
        return -1;
    }
    return q.value(0).toInt();
}

// Appends a row rather than updating one. Recording a version twice breaks the primary key and
// comes back as the 23505 message.
QString PgStore::setSchemaVersion(QSqlDatabase& db, int version)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO brindlemark.brindlemark_migration (version) VALUES (?)"));
    q.addBindValue(version);
    return q.exec() ? QString() : reason(q.lastError());
}

// A failed query counts as no other tables.
bool PgStore::holdsOtherTables(QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'brindlemark'"
                                 " AND tablename <> 'brindlemark_migration'"))
        && q.next() && q.value(0).toInt() > 0;
}

// The advisory lock is scoped to the transaction, so COMMIT or ROLLBACK releases it. Waiting is
// bounded by lock_timeout, and a timeout gives 55P03, which sets *busy. On failure the transaction
// is rolled back so the connection is not left in an aborted state.
QString PgStore::beginWrite(QSqlDatabase& db, bool* busy)
{
    QSqlError failure;
    const QString failed = Run(db, { QStringLiteral("BEGIN"), QLatin1String(kChainLock) }, &failure);
    if (failed.isEmpty())
        return {};
    Run(db, { QStringLiteral("ROLLBACK") });
    if (busy)
        *busy = this->busy(failure);
    return reason(failure);
}

// Does nothing on the server and always reports success.
QString PgStore::erase(QSqlDatabase&)
{
    // The server reuses the removed rows' space as it vacuums; what its write-ahead log
    // archive and backups keep is theirs to expire.
    return {};
}

// Returns an empty string when the login may read every row: an hr or admin member, or a role that
// bypasses row security. A failed query is treated as not allowed.
QString PgStore::cannotReadAll(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT pg_has_role('brindlemark_hr', 'MEMBER')"
                              " OR pg_has_role('brindlemark_admin', 'MEMBER')"
                              " OR (SELECT rolbypassrls FROM pg_roles WHERE rolname = current_user)"))
        && q.next() && q.value(0).toBool())
        return {};
    return QStringLiteral("you may read only the notices you recorded: checking the whole register needs the "
                          "role brindlemark_hr or brindlemark_admin on %1")
        .arg(server());
}

// The query yields one row exactly when some record carries the bound origin, whoever recorded it.
QString PgStore::knownOriginStatement() const
{
    return QStringLiteral("SELECT 1 WHERE brindlemark.known(?)");
}

// removalId must name a record of kind removal, or the server refuses with 42501. An id that is
// not a notice or mark moves nothing and still returns true. failure is written only when false is
// returned and must not be null.
bool PgStore::removeEntry(QSqlDatabase& db, qint64 id, qint64 removalId, QSqlError* failure)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT brindlemark.remove_entry(?, ?)"));
    q.addBindValue(id);
    q.addBindValue(removalId);
    if (q.exec())
        return true;
    *failure = q.lastError();
    return false;
}

// Binds the employee key and a lower bound on recorded_utc, and rows come back ordered by id.
QString PgStore::earlierStatement() const
{
    return QStringLiteral("SELECT id, recorded_utc, local_date, notice_date, employee_name, infraction,"
                          " warning_level, expiry_date, marks FROM brindlemark.earlier_notices(?, ?)");
}

// 40001 is raised by append_entry when the head has moved, 40P01 is a deadlock, and 23505 is a
// unique-index clash such as two records after one hash or an origin sent twice.
bool PgStore::conflict(const QSqlError& error) const
{
    const QString state = State(error);
    return state == QLatin1String("40001") || state == QLatin1String("40P01")
        || state == QLatin1String("23505");
}

// Class 08 covers connection exceptions and 57P covers server shutdown or cancellation. Any error
// without a state, including a driver-side one, also counts as lost.
bool PgStore::lost(const QSqlError& error) const
{
    const QString state = State(error);
    if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")))
        return true;
    // A connection that broke gives no state, only libpq's words, or nothing at all.
    return state.isEmpty();
}

// Expects the session to be acting as brindlemark_owner after open with Own access. The trigram
// index is added only when pg_trgm's type exists in the schema, and a failed check simply skips
// it. RESET ROLE runs even after a failure, so the session returns to its login role.
QString PgStore::enforce(QSqlDatabase& db)
{
    QSqlError failure;
    QStringList statements = EnforcingStatements();
    QSqlQuery trigram(db);
    if (trigram.exec(QStringLiteral("SELECT to_regtype('brindlemark.gtrgm') IS NOT NULL")) && trigram.next()
        && trigram.value(0).toBool())
        statements << QStringLiteral("CREATE INDEX IF NOT EXISTS register_entry_search_trigram"
                                     " ON register_entry USING gin (employee_search gin_trgm_ops)");
    const QString failed = Run(db, statements, &failure);
    Run(db, { QStringLiteral("RESET ROLE") });
    return failed.isEmpty() ? QString() : reason(failure);
}

// 55P03 is what the server raises when lock_timeout runs out, here while waiting on the chain
// lock.
bool PgStore::busy(const QSqlError& error) const
{
    return State(error) == QLatin1String("55P03");
}

// The specific codes are checked before lost(), so a refused login is not reported as unreachable.
// Waiting is shown in whole seconds: a patience of 2500 ms reads "waited 2 s", and under 1000 ms
// the wait is left out.
QString PgStore::reason(const QSqlError& error) const
{
    const QString state = State(error);
    const QString detail = Detail(error);
    if (state == QLatin1String("55P03"))
        return m_patience >= 1000 ? QStringLiteral("another program holds its lock on %1 (waited %2 s)")
                                        .arg(server())
                                        .arg(m_patience / 1000)
                                  : QStringLiteral("another program holds its lock on %1").arg(server());
    if (state == QLatin1String("42501"))
        return QStringLiteral("the server %1 refused: %2").arg(server(), detail);
    if (state == QLatin1String("28000") || state == QLatin1String("28P01"))
        return QStringLiteral("the server %1 did not accept the login: %2").arg(server(), detail);
    if (state == QLatin1String("3D000"))
        return QStringLiteral("the server %1 has no such database: %2").arg(server(), detail);
    // 3F000 is a missing schema and 42P01 a missing table; either means init has not run on this
    // database.
    if (state == QLatin1String("3F000") || state == QLatin1String("42P01"))
        return QStringLiteral("the register on %1 is not set up: its owner runs `brindlemark register init`")
            .arg(server());
    if (state == QLatin1String("53100"))
        return QStringLiteral("the server %1 has no space left").arg(server());
    if (lost(error))
        return detail.isEmpty()
            ? QStringLiteral("the server %1 cannot be reached: the connection was lost").arg(server())
            : QStringLiteral("the server %1 cannot be reached: %2").arg(server(), detail);
    return QStringLiteral("the server %1 says: %2").arg(server(), detail);
}
