#include "core/Settings.h"

// Why our own ini writer and not QSettings: QSettings behind this store (its own write
// per change turned off, the store's 200 ms timer calling sync()) kept every rule of the
// store (its tests pass unchanged), but its write of the nine 1 MB values of
// bench/form_bench took 117-226 ms against 28-59 ms for the writer below (three runs of
// each, alternating, on the same loaded machine; "store write" and "next"). The write runs
// on the interface thread at most every 200 ms while the user types, so with QSettings a
// keystroke could wait up to a quarter of a second, five times the 50 ms a keystroke may
// take. QSettings read the store faster (start to window 118-181 ms against 193-399 ms
// for one 1 MB word or paragraph per field), which does not make up for it. The file is
// QSettings' ini format for string values (ours quotes every value), so either reads the
// other's: the tests write an earlier store with QSettings and read ours back with it.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <map>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Section = std::map<QString, QString>;
using Values = std::map<QString, Section>;

// ---- The ini text, as QSettings writes and reads it for string values.

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Always quoted, so commas, semicolons and outer blanks stay part of the value.
void appendValue(QString& out, const QString& value)
{
    out += u'"';
    if (value.startsWith(u'@'))
        out += u'@'; // "@" opens a typed value; a doubled one is a plain "@"
    bool escapeNextHex = false; // a \x escape swallows the hex digits that follow it
    for (const QChar c : value) {
        const ushort u = c.unicode();
        if (escapeNextHex && isHexDigit(c)) {
            out += QStringLiteral("\\x%1").arg(u, 0, 16);
            continue;
        }
        escapeNextHex = false;
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (u < 0x20 || u == 0x7f) {
                out += QStringLiteral("\\x%1").arg(u, 0, 16);
                escapeNextHex = true;
            } else {
                out += c;
            }
        }
    }
    out += u'"';
}

QString parseValue(QStringView raw)
{
    raw = raw.trimmed();
    QString out;
    out.reserve(raw.size());
    bool quoted = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u'\\' && i + 1 < raw.size()) {
            const QChar e = raw[++i];
            switch (e.unicode()) {
            case 'a': out += u'\a'; break;
            case 'b': out += u'\b'; break;
            case 'f': out += u'\f'; break;
            case 'n': out += u'\n'; break;
            case 'r': out += u'\r'; break;
            case 't': out += u'\t'; break;
            case 'v': out += u'\v'; break;
            case '0': out += QChar(0); break;
            case 'x': {
                uint code = 0;
                while (i + 1 < raw.size() && isHexDigit(raw[i + 1]))
                    code = (code << 4) | uint(QString(raw[++i]).toUInt(nullptr, 16));
                out += QChar(char16_t(code));
                break;
            }
            default: out += e; break; // \" \\ \' \?
            }
        } else {
            out += c;
        }
    }
    if (out.startsWith(QLatin1String("@@")))
        out.remove(0, 1);
    return out;
}

// False when a line is neither a section, an entry, a comment nor blank: such a file
// is read as far as it goes and never overwritten.
bool parseIni(const QByteArray& bytes, Values& values)
{
    const QString text = QString::fromUtf8(bytes);
    bool clean = text.toUtf8() == bytes;
    QString section;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed().toString();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) {
            clean = false;
            continue;
        }
        values[section][line.left(eq).trimmed().toString()] = parseValue(line.mid(eq + 1));
    }
    return clean;
}

QByteArray formatIni(const Values& values)
{
    qsizetype size = 0;
    for (const auto& [section, keys] : values)
        for (const auto& [key, value] : keys)
            size += key.size() + value.size() + 8;
    QString out;
    out.reserve(size + size / 8);
    for (const auto& [section, keys] : values) {
        if (keys.empty())
            continue;
        out += u'[' + section + QLatin1String("]\n");
        for (const auto& [key, value] : keys) {
            out += key + u'=';
            appendValue(out, value);
            out += u'\n';
        }
        out += u'\n';
    }
    return out.toUtf8();
}

// ---- The store of one settings file.

struct Stamp
{
    qint64 size = -1;
    qint64 modified = 0;
    quint64 inode = 0;
    bool operator!=(const Stamp& o) const { return size != o.size || modified != o.modified || inode != o.inode; }
};

Stamp stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return { qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, quint64(st.st_ino) };
}

bool canWrite(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// The nearest folder on the way to `path` that exists.
QString existingFolderOf(const QString& path)
{
    QFileInfo dir(QFileInfo(path).absolutePath());
    while (!dir.exists() && !dir.isRoot())
        dir = QFileInfo(dir.absolutePath());
    return dir.absoluteFilePath();
}

std::function<void(const QString&)>& notice()
{
    static std::function<void(const QString&)> n;
    return n;
}

class Store
{
public:
    explicit Store(QString path) : m_path(std::move(path)) { load(); }
    ~Store() { flush(); }

    const QString& path() const { return m_path; }

    QString get(const QString& section, const QString& key, const QString& fallback)
    {
        if (!m_dirty && m_usable && stampOf(m_path) != m_stamp)
            load(); // changed by someone else since it was read
        const auto s = m_values.find(section);
        if (s == m_values.end())
            return fallback;
        const auto v = s->second.find(key);
        return v == s->second.end() ? fallback : v->second;
    }

    void set(const QString& section, const QString& key, const QString& value)
    {
        Section& keys = m_values[section];
        const auto v = keys.find(key);
        const bool same = v == keys.end() ? value.isEmpty() : v->second == value;
        if (same && (v != keys.end() || !m_problem.isEmpty()))
            return; // nothing to keep
        keys[key] = value;
        if (!m_problem.isEmpty()) {
            tellOnce();
            return;
        }
        m_dirty = true;
        scheduleWrite();
    }

    bool flush()
    {
        if (m_timer)
            m_timer->stop();
        if (!m_dirty)
            return m_problem.isEmpty();
        m_dirty = false;
        if (!m_problem.isEmpty())
            return false;
        // Through a link to an ordinary file, the file itself is replaced.
        const QFileInfo info(m_path);
        const QString target = info.isSymLink() ? info.canonicalFilePath() : m_path;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(formatIni(m_values)) < 0 || !file.commit()) {
            m_problem = unwritable();
            tellOnce();
            return false;
        }
        m_stamp = stampOf(m_path);
        return true;
    }

    // Leaves the store without a word to the user: its folder may be gone already.
    void abandon()
    {
        m_told = true;
        flush();
    }

private:
    void load()
    {
        m_values.clear();
        m_problem.clear();
        m_usable = true;
        const QFileInfo info(m_path);
        if (info.isSymLink() || info.exists()) {
            // A device or a pipe would hang or be replaced; a folder cannot be replaced.
            if (!info.exists() || !info.isFile()) {
                m_usable = false;
                m_problem = QStringLiteral("The settings file is not an ordinary file, so it was neither read nor "
                                           "changed:\n%1\nYour changes are kept only until the program is closed.")
                                .arg(QDir::toNativeSeparators(m_path));
                return;
            }
            QFile file(m_path);
            if (file.open(QIODevice::ReadOnly) && !parseIni(file.readAll(), m_values)) {
                m_problem = QStringLiteral("The settings file holds text that is not a setting, so it is left as it "
                                           "is:\n%1\nYour changes are kept only until the program is closed.")
                                .arg(QDir::toNativeSeparators(m_path));
            }
            m_stamp = stampOf(m_path);
            const QString target = info.canonicalFilePath();
            if (m_problem.isEmpty() && !(canWrite(target) && canWrite(QFileInfo(target).absolutePath())))
                m_problem = unwritable();
        } else {
            m_stamp = {};
            if (!canWrite(existingFolderOf(m_path)))
                m_problem = unwritable();
        }
    }

    QString unwritable() const
    {
        return QStringLiteral("Your changes cannot be saved, because the settings file cannot be written:\n%1\n"
                              "They are kept only until the program is closed.")
            .arg(QDir::toNativeSeparators(m_path));
    }

    void tellOnce()
    {
        if (m_told)
            return;
        m_told = true;
        if (notice())
            notice()(m_problem);
    }

    void scheduleWrite()
    {
        if (!QCoreApplication::instance()) {
            flush();
            return;
        }
        if (!m_timer) {
            m_timer = std::make_unique<QTimer>();
            m_timer->setSingleShot(true);
            QObject::connect(m_timer.get(), &QTimer::timeout, [this] { flush(); });
        }
        // Not restarted by later changes, so steady typing is written every interval.
        if (!m_timer->isActive())
            m_timer->start(kSettingsWriteDelayMs);
    }

    QString m_path;
    Values m_values;
    Stamp m_stamp;
    QString m_problem; // why changes are not written; empty when they are
    bool m_usable = true;
    bool m_dirty = false;
    bool m_told = false;
    std::unique_ptr<QTimer> m_timer;
};

std::unique_ptr<Store>& current()
{
    static std::unique_ptr<Store> store;
    return store;
}

Store& storeFor(const QString& application)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'
        + application + u'/' + application + QLatin1String(".ini");
    auto& store = current();
    if (!store || store->path() != path) {
        if (store)
            store->abandon();
        store = std::make_unique<Store>(path);
        static bool atExit = false;
        if (!atExit) {
            atExit = true;
            qAddPostRoutine([] { FlushSettings(); });
        }
    }
    return *store;
}

} // namespace

QString GetSetting(const QString& application, const QString& section, const QString& key,
                   const QString& defaultValue)
{
    return storeFor(application).get(section, key, defaultValue);
}

void SaveSetting(const QString& application, const QString& section, const QString& key, const QString& value)
{
    storeFor(application).set(section, key, value);
}

bool FlushSettings()
{
    return current() ? current()->flush() : true;
}

void SetSettingsNotice(std::function<void(const QString& message)> n)
{
    notice() = std::move(n);
}
