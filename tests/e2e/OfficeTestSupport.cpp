/*
 * Helpers for end-to-end tests that check office output and the office processes a test starts.
 * Document checks run antiword or unzip, or read the file's bytes directly, and xmlText turns an
 * XML part into plain text. Process checks read Linux /proc: statField parses a process's stat
 * line, processAlive uses its state field, and officeProcessesOf walks parent ids from each
 * soffice process. survivors polls processAlive every 50 ms until every listed process is gone or
 * the time runs out.
 */
#include "OfficeTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <unistd.h>

namespace OfficeTest {

QString documentText(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("antiword"), { QStringLiteral("-w"), QStringLiteral("0"), path });
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString unzipped(const QString& archive, const QString& member)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), { QStringLiteral("-p"), archive, member });
    unzip.waitForFinished();
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

QString xmlText(QString xml)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    xml.remove(tag);
    // &amp; is replaced last, so "&amp;lt;" becomes "&lt;" and not "<".
    for (const auto& [entity, c] : { std::pair { "&lt;", "<" }, std::pair { "&gt;", ">" },
             std::pair { "&quot;", "\"" }, std::pair { "&apos;", "'" }, std::pair { "&amp;", "&" } })
        xml.replace(QLatin1String(entity), QLatin1String(c));
    return xml;
}

bool isCompoundFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than eight bytes returns fewer bytes and so fails the comparison.
    return f.read(8) == QByteArray::fromHex("d0cf11e0a1b11ae1");
}

namespace {

QByteArray statField(qint64 pid, int field)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray s = f.readAll();
    // The command name sits in parentheses and may hold spaces or ')', so splitting starts after
    // the last ')'. For "123 (a b) S 1 …", rest is ["S", "1", …]: field 3 gives "S" and field 4
    // gives "1".
    const int close = s.lastIndexOf(')');
    if (close < 0)
        return {};
    // Fields after the command: state is field 3, parent is field 4.
    const QList<QByteArray> rest = s.mid(close + 2).split(' ');
    return field - 3 < rest.size() ? rest[field - 3] : QByteArray();
}

} // namespace

bool processAlive(qint64 pid)
{
    const QByteArray state = statField(pid, 3);
    return !state.isEmpty() && state != "Z" && state != "X";
}

std::vector<qint64> survivors(const std::vector<qint64>& pids, int ms)
{
    QElapsedTimer t;
    t.start();
    std::vector<qint64> alive;
    // The list is checked at least once, even when ms is 0.
    do {
        alive.clear();
        for (qint64 pid : pids)
            if (processAlive(pid))
                alive.push_back(pid);
        if (alive.empty())
            break;
        QThread::msleep(50);
    } while (t.elapsed() < ms);
    return alive;
}

std::vector<qint64> ourOfficeProcesses()
{
    return officeProcessesOf(::getpid());
}

std::vector<qint64> officeProcessesOf(qint64 self)
{
    std::vector<qint64> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok || !processAlive(pid))
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("soffice"))
            continue;
        // The walk starts at the office's parent and stops at pid 1, at 0 (which an unreadable
        // stat parses to) or after 16 hops.
        for (qint64 p = pid, hops = 0; p > 1 && hops < 16; ++hops) {
            p = statField(p, 4).toLongLong();
            if (p == self) {
                out.push_back(pid);
                break;
            }
        }
    }
    return out;
}

QStringList tempFoldersOf(qint64 pid)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& entry : environ.readAll().split('\0'))
        if (entry.startsWith("TMPDIR="))
            out << QFile::decodeName(entry.mid(7));
    return out;
}

} // namespace OfficeTest
