/*
 * Each register location has its own outbox file, which holds records as JSON lines until a
 * NoticeRegister takes them. OutboxLock is an flock on a separate ".lock" file; add, send, count
 * and remove take it, and read and write are called only under it. add appends one line. send
 * reads and merges the entries, decides which can go, hands those to addAll in a single call, and
 * rewrites the file with whatever must stay. A pending entry carries its program's pid: while that
 * process lives the entry waits; once it is gone the entry is either completed from the file on
 * disk or dropped.
 */
#include "register/RegisterOutbox.h"

#include "core/FileOps.h"
#include "core/SystemError.h"
#include "register/NoticeRegister.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Held while the outbox is read and changed.
class OutboxLock
{
public:
    explicit OutboxLock(const QString& path)
    {
        // Any failure to make the folder goes unchecked here. The open below reports it instead.
        FileOps::MakePrivateFolder(QFileInfo(path).absolutePath());
        m_fd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        // Blocks until the lock is exclusive, retrying when a signal interrupts. The lock is
        // released when the destructor closes the descriptor.
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ~OutboxLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool held() const { return m_fd >= 0; }
    int error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

QJsonObject ToJson(const RegisterRecord& r)
{
    // Only these fields are stored. The id, kind, hashes and mark fields are not kept in the
    // outbox.
    return { { QStringLiteral("origin"), r.origin }, { QStringLiteral("recorded_utc"), r.recordedUtc },
        { QStringLiteral("local_date"), r.localDate },
        { QStringLiteral("values"), QJsonArray::fromStringList(r.values) },
        { QStringLiteral("file"), r.filePath }, { QStringLiteral("format"), r.fileFormat },
        { QStringLiteral("level"), r.level }, { QStringLiteral("offences"), r.offences },
        { QStringLiteral("expiry"), r.expiryDate }, { QStringLiteral("size"), r.fileSize },
        { QStringLiteral("file_sha256"), r.fileSha256 }, { QStringLiteral("template"), r.templatePath },
        { QStringLiteral("template_sha256"), r.templateSha256 },
        { QStringLiteral("version"), r.programVersion }, { QStringLiteral("login"), r.login },
        { QStringLiteral("host"), r.host }, { QStringLiteral("signer"), r.signerFingerprint } };
}

RegisterRecord FromJson(const QJsonObject& o)
{
    RegisterRecord r;
    r.origin = o.value(QStringLiteral("origin")).toString();
    r.recordedUtc = o.value(QStringLiteral("recorded_utc")).toString();
    r.localDate = o.value(QStringLiteral("local_date")).toString();
    for (const QJsonValue& v : o.value(QStringLiteral("values")).toArray())
        r.values << v.toString();
    // Values are padded with empty strings up to kFieldCount.
    while (r.values.size() < RegisterRecord::kFieldCount)
        r.values << QString();
    r.filePath = o.value(QStringLiteral("file")).toString();
    r.fileFormat = o.value(QStringLiteral("format")).toString();
    // The size travels as a JSON double, which is exact up to 2^53.
    r.fileSize = qint64(o.value(QStringLiteral("size")).toDouble());
    r.fileSha256 = o.value(QStringLiteral("file_sha256")).toString();
    r.templatePath = o.value(QStringLiteral("template")).toString();
    r.templateSha256 = o.value(QStringLiteral("template_sha256")).toString();
    r.programVersion = o.value(QStringLiteral("version")).toString();
    r.login = o.value(QStringLiteral("login")).toString();
    r.host = o.value(QStringLiteral("host")).toString();
    r.signerFingerprint = o.value(QStringLiteral("signer")).toString();
    r.level = o.value(QStringLiteral("level")).toString();
    r.offences = o.value(QStringLiteral("offences")).toString();
    r.expiryDate = o.value(QStringLiteral("expiry")).toString();
    return r;
}

bool Alive(qint64 pid)
{
    // Signal 0 only checks that the process exists, and EPERM means it exists under another user.
    // A pid of zero or below counts as ended, since kill would then address a group.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

RegisterOutbox::RegisterOutbox(const QString& registerLocation)
{
    // The file name is the first 24 hex characters of the location's SHA-256, in an "outbox"
    // folder beside the default register.
    const QByteArray name
        = QCryptographicHash::hash(registerLocation.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    m_path = QFileInfo(NoticeRegister::defaultPath()).absolutePath() + QStringLiteral("/outbox/")
        + QString::fromLatin1(name) + QStringLiteral(".jsonl");
}

void RegisterOutbox::prepare() const
{
    FileOps::MakePrivateFolder(QFileInfo(m_path).absolutePath());
}

QList<RegisterOutbox::Entry> RegisterOutbox::read() const
{
    QList<Entry> entries;
    QHash<QString, qsizetype> byOrigin;
    QFile file(m_path);
    // A missing or unreadable file reads as no entries.
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue; // a line cut by a full disk or a crash is no record
        // A line without "placed" counts as placed. Only pending lines carry "placed" and "pid".
        const Entry e { FromJson(o), o.value(QStringLiteral("placed")).toBool(true),
            qint64(o.value(QStringLiteral("pid")).toDouble()) };
        // A record entered again (placed after pending) takes the place of its first entry.
        const auto known = byOrigin.constFind(e.record.origin);
        // Entries with an empty origin are never merged; each one is kept.
        if (known != byOrigin.constEnd() && !e.record.origin.isEmpty()) {
            entries[*known] = e;
            continue;
        }
        byOrigin.insert(e.record.origin, entries.size());
        entries.append(e);
    }
    return entries;
}

// Rewritten in place under the lock (which every reader and writer takes): a rename for
// every notice would make the file system write it out at once. A line cut short by a
// crash is skipped when read.
bool RegisterOutbox::write(const QList<Entry>& entries, QString* error)
{
    QByteArray text;
    for (const Entry& e : entries) {
        QJsonObject o = ToJson(e.record);
        if (!e.placed) {
            o.insert(QStringLiteral("placed"), false);
            o.insert(QStringLiteral("pid"), e.pid);
        }
        text += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    }
    // When there is nothing to write and no file, none is created.
    if (text.isEmpty() && !QFileInfo::exists(m_path))
        return true;
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = SystemErrorText(errno);
        return false;
    }
    // The text is written from offset 0 and the file truncated to its length, so a three-line file
    // rewritten with one line loses the old tail.
    const bool written = ::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size()
        && ::ftruncate(fd, text.size()) == 0;
    // A short write that left errno at zero is reported as ENOSPC.
    const int writeErrno = errno ? errno : ENOSPC;
    ::close(fd);
    if (!written)
        *error = SystemErrorText(writeErrno);
    return written;
}

bool RegisterOutbox::add(const RegisterRecord& record, bool placed, QString* error)
{
    OutboxLock lock(m_path);
    if (!lock.held()) {
        *error = SystemErrorText(lock.error());
        return false;
    }
    // Appended: the outbox is not read again for each notice while the register is away.
    QJsonObject o = ToJson(record);
    if (!placed) {
        o.insert(QStringLiteral("placed"), false);
        o.insert(QStringLiteral("pid"), qint64(::getpid()));
    }
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    const int fd
        = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = SystemErrorText(errno);
        return false;
    }
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    const int writeErrno = errno ? errno : ENOSPC;
    ::close(fd);
    if (!written)
        *error = SystemErrorText(writeErrno);
    return written;
}

// A pending entry of a program that has ended: its notice counts when its file was
// written after the entry was made.
bool RegisterOutbox::deliverable(Entry& entry) const
{
    // Placed entries are always deliverable.
    if (entry.placed)
        return true;
    // An entry whose program is still running stays pending.
    if (Alive(entry.pid))
        return false;
    const QFileInfo info(entry.record.filePath);
    const QDateTime made = QDateTime::fromString(entry.record.recordedUtc, Qt::ISODateWithMs);
    // The file must exist and be modified no earlier than one second before the recorded time. For
    // a record made at 10:00:05.500, a file from 10:00:05 passes and one from 10:00:04 does not.
    if (!info.isFile() || !made.isValid() || info.lastModified() < made.addSecs(-1))
        return false;
    // Size, format and hash are taken from the file as it is now. The entry then counts as placed.
    entry.record.fileSize = info.size();
    entry.record.fileFormat = info.suffix().toLower();
    entry.record.fileSha256 = FileSha256(entry.record.filePath);
    entry.placed = true;
    return true;
}

int RegisterOutbox::send(NoticeRegister& reg, const RegisterRecord* placed, bool* sent)
{
    if (sent)
        *sent = false;
    // With nothing to hand over and no content in the file, send returns without locking. A
    // missing file reports size 0.
    if (!placed && QFileInfo(m_path).size() == 0)
        return 0;
    OutboxLock lock(m_path);
    if (!lock.held())
        return -1;
    QList<Entry> entries = read();
    if (placed) {
        bool found = false;
        // The just-placed record replaces every entry with its origin, or is added at the end.
        for (Entry& e : entries)
            if (e.record.origin == placed->origin) {
                e = { *placed, true, 0 };
                found = true;
            }
        if (!found)
            entries.append({ *placed, true, 0 });
    }
    QList<Entry> keep;
    QList<RegisterRecord> records;
    // Each entry ends up in one of three places: sent if deliverable, kept if its program still
    // runs, or dropped. deliverable changes the entry in the list itself.
    for (Entry& e : entries) {
        if (deliverable(e))
            records.append(e.record);
        else if (Alive(e.pid))
            keep.append(e); // its program is still at work on it
    }
    QString error;
    // All records go in one addAll call. On success only the live pending entries remain.
    if (records.isEmpty() || reg.addAll(records)) {
        if (sent && placed)
            *sent = std::any_of(records.begin(), records.end(),
                [&](const RegisterRecord& r) { return r.origin == placed->origin; });
        entries = keep;
    } else {
        // Nothing sent: the ones placed wait, the dropped ones stay dropped.
        QList<Entry> waiting;
        // On failure the placed entries and the live ones stay. That includes dead pending entries
        // that deliverable has just completed, because it marked them placed.
        for (const Entry& e : entries)
            if (e.placed || Alive(e.pid))
                waiting.append(e);
        entries = waiting;
    }
    if (!write(entries, &error))
        return -1;
    // Only placed entries are counted; live pending ones are left out.
    return int(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.placed; }));
}

int RegisterOutbox::count() const
{
    if (QFileInfo(m_path).size() == 0)
        return 0;
    OutboxLock lock(m_path);
    const QList<Entry> entries = read();
    // Pending entries are not counted as waiting.
    return int(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.placed; }));
}

int RegisterOutbox::remove(const std::function<bool(const RegisterRecord&)>& matches)
{
    if (QFileInfo(m_path).size() == 0)
        return 0;
    OutboxLock lock(m_path);
    QList<Entry> entries = read();
    const qsizetype before = entries.size();
    entries.removeIf([&](const Entry& e) { return matches(e.record); });
    QString error;
    // Returns 0 both when nothing matched and when the rewrite failed.
    if (entries.size() == before || !write(entries, &error))
        return 0;
    return int(before - entries.size());
}
