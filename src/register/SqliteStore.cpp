#include "register/SqliteStore.h"

#include "core/FileOps.h"
#include "core/SystemError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kDriver = "QSQLITE";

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

// What the log is cut back to when it starts again after a checkpoint.
constexpr qint64 kLogLimitBytes = 1 << 20;
// A log grown past this is copied back at the next commit whatever the count: a checkpoint
// costs up to 40 ms, too much for every save, and a log that only grows fills the disk.
constexpr qint64 kLogMostBytes = 4 << 20;

int Code(const QSqlError& error)
{
    return error.nativeErrorCode().toInt() & 0xff;
}

QString Exec(QSqlDatabase& db, const QString& statement, QSqlError* failure = nullptr)
{
    QSqlQuery q(db);
    if (q.exec(statement))
        return {};
    if (failure)
        *failure = q.lastError();
    return q.lastError().text().isEmpty() ? QStringLiteral("failed") : q.lastError().text();
}

} // namespace

SqliteStore::SqliteStore(const QString& path)
    : m_path(QFileInfo(path).absoluteFilePath())
{
}

bool SqliteStore::makeFile(QString* error)
{
    // The folder and the file are the user's alone.
    if (const int failed = FileOps::MakePrivateFolder(QFileInfo(m_path).absolutePath())) {
        *error = SystemErrorText(failed);
        return false;
    }
    const int fd
        = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
        *error = SystemErrorText(errno);
        return false;
    }
    if (fd >= 0) {
        ::close(fd);
        m_created = true;
    }
    return true;
}

QString SqliteStore::cannotOpen(Access access) const
{
    // SQLite says only "unable to open": ask the file system what is wrong.
    const QByteArray file = QFile::encodeName(m_path);
    const int fd = ::open(file.constData(), (access == Access::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("it cannot be opened: %1").arg(SystemErrorText(errno));
    ::close(fd);
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    if (::access(folder.constData(), W_OK) != 0)
        return QStringLiteral("it cannot be opened: its folder cannot be written (%1)")
            .arg(SystemErrorText(errno));
    return QStringLiteral("it cannot be opened");
}

bool SqliteStore::open(const QString& connection, Access access, QString* error)
{
    m_created = false;
    m_readOnly = false;
    const QFileInfo info(m_path);
    if (info.isDir()) {
        *error = QStringLiteral("it is a folder");
        return false;
    }
    if (!info.exists()) {
        if (access == Access::Read) {
            *error = QStringLiteral("there is no register yet");
            return false;
        }
        if (!makeFile(error))
            return false;
    }
    QSqlDatabase db = QSqlDatabase::contains(connection)
        ? QSqlDatabase::database(connection, false)
        : QSqlDatabase::addDatabase(QLatin1String(kDriver), connection);
    if (!db.isValid()) {
        *error = QStringLiteral("the SQLite driver of Qt is not installed (libqt6sql6-sqlite)");
        return false;
    }
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_patience));
    QSqlError failure;
    auto configure = [&] {
        for (const QString& pragma : { QStringLiteral("PRAGMA busy_timeout = %1").arg(m_patience),
                 QStringLiteral("PRAGMA foreign_keys = ON"), QStringLiteral("PRAGMA synchronous = NORMAL"),
                 QStringLiteral("PRAGMA wal_autocheckpoint = 0"), QStringLiteral("PRAGMA secure_delete = ON"),
                 QStringLiteral("PRAGMA journal_size_limit = %1").arg(kLogLimitBytes),
                 // Reads the first page: a file that cannot be read fails here, not later.
                 QStringLiteral("PRAGMA user_version") })
            if (!Exec(db, pragma, &failure).isEmpty())
                return false;
        return true;
    };
    bool ok = db.open() && configure();
    if (!ok && db.isOpen() && access == Access::Read
        && (Code(failure) == kCantOpen || Code(failure) == kReadOnly)) {
        // A read-only disk: its log's index cannot be made, so the file is read as it
        // stands (what a writer left in the log is not seen; a writer on a read-only disk
        // is not possible).
        db.close();
        db.setDatabaseName(
            QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
        ok = db.open() && configure();
        m_readOnly = ok;
    }
    if (!ok) {
        if (!db.isOpen())
            failure = db.lastError();
        const int code = Code(failure);
        *error = code == kCantOpen || code == 0 ? cannotOpen(access) : reason(failure);
        db.close();
        return false;
    }
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(m_path).constData(), &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    m_commits = 0;
    return true;
}

RegisterStore::Identity SqliteStore::identity() const
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0)
        return errno == ENOENT ? Identity::Gone : Identity::Same;
    return st.st_dev == m_device && st.st_ino == m_inode ? Identity::Same : Identity::Replaced;
}

void SqliteStore::setPatience(QSqlDatabase& db, int milliseconds)
{
    m_patience = milliseconds;
    if (db.isOpen())
        Exec(db, QStringLiteral("PRAGMA busy_timeout = %1").arg(milliseconds));
}

int SqliteStore::schemaVersion(QSqlDatabase& db, QString* error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        *error = reason(q.lastError());
        return -1;
    }
    return q.value(0).toInt();
}

QString SqliteStore::setSchemaVersion(QSqlDatabase& db, int version)
{
    // A pragma takes no bound value; `version` is our own number.
    QSqlError failure;
    return Exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version), &failure).isEmpty()
        ? QString()
        : reason(failure);
}

bool SqliteStore::holdsOtherTables(QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) && q.next() && q.value(0).toInt() > 0;
}

QString SqliteStore::ready(QSqlDatabase& db)
{
    if (m_readOnly)
        return {};
    // Readers never wait for a writer. The switch reads the file, then locks it for writing
    // within one statement; SQLite answers "busy" at once, without its busy timeout, when
    // another program is writing meanwhile (as when programs create the register at the
    // same moment), so it waits here.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            return {};
        if (!busy(q.lastError()) || waited.elapsed() > m_patience)
            return reason(q.lastError());
        QThread::msleep(10);
    }
}

QString SqliteStore::beginWrite(QSqlDatabase& db, bool* busy)
{
    if (m_readOnly)
        return QStringLiteral("it cannot be written (read-only)");
    QSqlError failure;
    if (Exec(db, QStringLiteral("BEGIN IMMEDIATE"), &failure).isEmpty())
        return {};
    if (busy)
        *busy = this->busy(failure);
    return reason(failure);
}

void SqliteStore::committed(QSqlDatabase& db)
{
    if (++m_commits % kCheckpointEvery != 0
        && QFileInfo(m_path + QStringLiteral("-wal")).size() < kLogMostBytes)
        return;
    Exec(db, QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}

QString SqliteStore::erase(QSqlDatabase& db)
{
    // Secure delete has overwritten the removed records in the pages that held them; the
    // log still holds earlier copies of those pages until it is copied back and emptied.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) || !q.next())
        return reason(q.lastError());
    if (q.value(0).toInt() != 0)
        return QStringLiteral(
            "another program holds it open: what was removed stays in its log until that program "
            "closes it");
    return {};
}

void SqliteStore::closing(QSqlDatabase& db, bool replaced)
{
    if (m_readOnly)
        return;
    // The log keeps its name when the file is deleted or replaced: emptied, so that the
    // register now at the path does not take this one's pages for its own.
    Exec(db,
        replaced ? QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")
                 : QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}

bool SqliteStore::busy(const QSqlError& error) const
{
    const int code = Code(error);
    return code == kBusy || code == kLocked;
}

QString SqliteStore::reason(const QSqlError& error) const
{
    const int code = Code(error);
    const QString detail = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
    switch (code) {
    case kBusy:
    case kLocked:
        return m_patience >= 1000
            ? QStringLiteral("it is locked by another program (waited %1 s)").arg(m_patience / 1000)
            : QStringLiteral("it is locked by another program");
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
        return QStringLiteral("it cannot be opened (%1)").arg(detail);
    case kIoErr:
        return QStringLiteral("reading or writing it failed (%1)").arg(detail);
    default:
        return detail.isEmpty() ? error.text() : detail;
    }
}
