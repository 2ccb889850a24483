#include "OfficeTest.h"

#include "TestSupport.h"

#include "docgen/TemplateFill.h"
#include "docgen/TemplateResource.h"
#include "office/OfficeBackend.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <unistd.h>

namespace OfficeTest {

bool officeInstalled()
{
    const QString unoPath = qEnvironmentVariable("UNO_PATH", QStringLiteral("/usr/lib/libreoffice/program"));
    return QFile::exists(unoPath + QStringLiteral("/soffice.bin"));
}

QString writeTemplate(const QString& folder)
{
    const QString file = folder + QStringLiteral("/template.dot");
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(ReadTemplateResource());
    return file;
}

const QStringList& tags()
{
    static const QStringList t { "[EmployeeName]", "[Manager]", "[Department]", "[Infraction]", "[Improvement]",
        "[Consequences]", "[JobTitle]", "[CurrentDate]", "[EmployeeID]" };
    return t;
}

QStringList tagsWith(const QString& tag, const QString& value)
{
    QStringList values = tags();
    values[values.indexOf(tag)] = value;
    return values;
}

// ---- Files ---------------------------------------------------------------------------

namespace {

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

quint32 u32(const QByteArray& b, qint64 at)
{
    if (at < 0 || at + 4 > b.size())
        return 0xFFFFFFFF;
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24);
}

quint16 u16(const QByteArray& b, qint64 at)
{
    return quint16(u32(b, at) & 0xFFFF);
}

const QByteArray kCompoundMagic = QByteArray::fromHex("d0cf11e0a1b11ae1");

} // namespace

QByteArray flatOdt(const QString& headerFooter, const QString& body)
{
    static const char* const kHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="box" style:family="graphic" style:parent-style-name="Frame"/>
  <style:page-layout style:name="page"><style:page-layout-properties fo:page-width="8.5in" fo:page-height="11in"
   fo:margin-top="1in" fo:margin-bottom="1in" fo:margin-left="1in" fo:margin-right="1in"/>
   <style:header-style/><style:footer-style/></style:page-layout>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="page">
)";
    return QByteArray(kHead) + headerFooter.toUtf8() + "\n  </style:master-page>\n </office:master-styles>\n"
        + " <office:body><office:text>\n" + body.toUtf8() + "\n </office:text></office:body>\n</office:document>\n";
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString catdoc(const QString& path)
{
    return run(QStringLiteral("catdoc"), { QStringLiteral("-w"), QStringLiteral("-d"), QStringLiteral("utf-8"), path });
}

QString documentText(const QString& path)
{
    return run(QStringLiteral("antiword"),
        { QStringLiteral("-m"), QStringLiteral("UTF-8.txt"), QStringLiteral("-w"), QStringLiteral("0"), path });
}

QString unzipped(const QString& archive, const QString& member)
{
    return run(QStringLiteral("unzip"), { QStringLiteral("-p"), archive, member });
}

QString xmlText(QString xml)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    xml.remove(tag);
    for (const auto& [entity, c] : { std::pair { "&lt;", "<" }, std::pair { "&gt;", ">" },
             std::pair { "&quot;", "\"" }, std::pair { "&apos;", "'" }, std::pair { "&amp;", "&" } })
        xml.replace(QLatin1String(entity), QLatin1String(c));
    return xml;
}

bool isCompoundFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(8) == kCompoundMagic;
}

std::map<QString, QByteArray> oleStreams(const QString& file)
{
    std::map<QString, QByteArray> out;
    const QByteArray b = readFile(file);
    if (!b.startsWith(kCompoundMagic))
        return out;
    const qint64 sector = qint64(1) << u16(b, 0x1E);
    const qint64 miniSector = qint64(1) << u16(b, 0x20);
    const quint32 miniCutoff = u32(b, 0x38);
    auto sectorAt = [&](quint32 s) { return b.mid((s + 1) * sector, sector); };

    // The allocation table, from the header's list and its continuation sectors.
    std::vector<quint32> fatSectors;
    for (int i = 0; i < 109; ++i)
        fatSectors.push_back(u32(b, 0x4C + 4 * i));
    for (quint32 d = u32(b, 0x44), n = 0; d < 0xFFFFFFFA && n < u32(b, 0x48); ++n) {
        const QByteArray s = sectorAt(d);
        for (qint64 i = 0; i + 4 < sector; i += 4)
            fatSectors.push_back(u32(s, i));
        d = u32(s, sector - 4);
    }
    QByteArray fat;
    for (quint32 s : fatSectors)
        if (s < 0xFFFFFFFA)
            fat += sectorAt(s);
    auto chain = [&](quint32 start, const QByteArray& table, auto&& read) {
        QByteArray data;
        for (int guard = 0; start < 0xFFFFFFFA && guard < 1000000; ++guard) {
            data += read(start);
            start = u32(table, 4 * qint64(start));
        }
        return data;
    };
    const QByteArray directory = chain(u32(b, 0x30), fat, sectorAt);
    const QByteArray miniFat = chain(u32(b, 0x3C), fat, sectorAt);
    const QByteArray miniStream = chain(u32(directory, 116), fat, sectorAt); // the root entry's
    auto miniAt = [&](quint32 s) { return miniStream.mid(s * miniSector, miniSector); };

    for (qint64 e = 0; e + 128 <= directory.size(); e += 128) {
        if (directory.at(e + 66) != 2) // streams only
            continue;
        const int nameBytes = u16(directory, e + 64);
        const QString name = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(directory.constData() + e), qMax(0, nameBytes / 2 - 1));
        const quint32 start = u32(directory, e + 116);
        const quint32 size = u32(directory, e + 120);
        const QByteArray data = size < miniCutoff ? chain(start, miniFat, miniAt) : chain(start, fat, sectorAt);
        out[name] = data.left(size);
    }
    return out;
}

bool wordTextContains(const QString& file, const QString& text)
{
    const auto streams = oleStreams(file);
    const auto it = streams.find(QStringLiteral("WordDocument"));
    if (it == streams.end())
        return false;
    const QByteArray wide(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return it->second.contains(wide) || it->second.contains(text.toLatin1());
}

// ---- Processes -----------------------------------------------------------------------

namespace {

QByteArray statField(qint64 pid, int field)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray s = f.readAll();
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
    if (pid <= 0)
        return false;
    const QByteArray state = statField(pid, 3);
    return !state.isEmpty() && state != "Z" && state != "X";
}

std::vector<qint64> survivors(const std::vector<qint64>& pids, int ms)
{
    QElapsedTimer t;
    t.start();
    std::vector<qint64> alive;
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

std::vector<qint64> officeProcessesOf(qint64 ancestor)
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
        for (qint64 p = pid, hops = 0; p > 1 && hops < 16; ++hops) {
            p = statField(p, 4).toLongLong();
            if (p == ancestor) {
                out.push_back(pid);
                break;
            }
        }
    }
    return out;
}

QStringList tempFoldersOf(qint64 pid)
{
    QStringList out;
    for (const QByteArray& entry : readFile(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0'))
        if (entry.startsWith("TMPDIR="))
            out << QFile::decodeName(entry.mid(7));
    return out;
}

// ---- The fill ------------------------------------------------------------------------

namespace {

class FillWindows : public NoticeWindows
{
public:
    FillWindows(Fill& result, const QStringList& values, bool wantsPicture)
        : m_result(result), m_values(values), m_wantsPicture(wantsPicture)
    {
    }
    QString fieldTag(int field) const override { return tags().at(field); }
    QString fieldText(int field) const override { return m_values.at(field); }
    void setBusy(bool busy) override
    {
        // Each making of the notice starts with the busy pointer.
        if (busy)
            ++m_result.attempts;
        // The first "not busy" comes after the replacements, on the fill's instance.
        if (!busy && !m_result.office)
            m_result.office = OfficeBackend::lastCreatedProcessId();
    }
    void showPicture(const QString& file) override { m_result.picture = QImage(file); }
    void showBlankPicture() override { m_result.picture = QImage(); }
    void handOverNotice(const QString& path) override { m_result.notice = path; }
    void showPreview() override { m_result.previewShown = true; }
    void hideMainWindow() override {}
    bool wantsPicture() const override { return m_wantsPicture; }

private:
    Fill& m_result;
    const QStringList& m_values;
    bool m_wantsPicture;
};

} // namespace

Fill runFill(const QString& templatePath, const QStringList& values, bool wantsPicture)
{
    Fill result;
    MessageRecorder boxes;
    FillWindows windows(result, values, wantsPicture);
    RunTemplateFill(windows, templatePath);
    result.reports = boxes.reports();
    return result;
}

Word::Application Offices::create()
{
    Word::Application app = Word::CreateObject(QStringLiteral("Word.Application"));
    m_processes.push_back(OfficeBackend::lastCreatedProcessId());
    return app;
}

Fill Offices::fill(const QString& templatePath, const QStringList& values, bool wantsPicture)
{
    Fill result = runFill(templatePath, values, wantsPicture);
    if (result.office)
        m_processes.push_back(result.office);
    return result;
}

bool Offices::allEnded(int ms) const
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        // Ended, or waiting cleaned in the pool for the next creation.
        const std::vector<qint64> idle = OfficeBackend::idleProcessIds();
        const bool any = std::any_of(m_processes.begin(), m_processes.end(), [&](qint64 pid) {
            return processAlive(pid) && std::find(idle.begin(), idle.end(), pid) == idle.end();
        });
        if (!any)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

} // namespace OfficeTest
