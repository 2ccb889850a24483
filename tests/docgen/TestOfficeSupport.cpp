/*
 * Helpers for tests that drive a real office through the Word automation layer: finding the
 * office, writing the template, creating applications while recording their process ids, and
 * waiting for those processes to end. Saved documents are checked by running catdoc or antiword,
 * or by reading the compound-file container directly. oleStreams walks the header, allocation
 * tables and directory to pull out each stream, and wordTextContains searches the WordDocument
 * stream for text. fill replaces each tag in every story range and then in each shape's text
 * frame.
 */
#include "TestOfficeSupport.h"

#include "office/OfficeBackend.h"
#include "docgen/TemplateResource.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <csignal>

bool TestOfficeSupport::officeInstalled()
{
    // UNO_PATH overrides the default program folder, so a test can point it at an empty folder to
    // act as if no office is installed.
    const QString unoPath = qEnvironmentVariable("UNO_PATH", QStringLiteral("/usr/lib/libreoffice/program"));
    return QFile::exists(unoPath + QStringLiteral("/soffice.bin"));
}

QString TestOfficeSupport::writeTemplate(const QString& folder)
{
    const QString file = folder + QStringLiteral("/template.dot");
    QFile out(file);
    // Returns the path even when the file could not be opened for writing; callers check the
    // file's size.
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(ReadTemplateResource());
    return file;
}

Word::Application TestOfficeSupport::create()
{
    Word::Application app = Word::CreateObject(QStringLiteral("Word.Application"));
    // Records the process id right after creation, so m_processes lists processes in the order
    // they were created.
    m_processes.push_back(OfficeBackend::lastCreatedProcessId());
    return app;
}

bool TestOfficeSupport::processRunning(qint64 pid)
{
    // Non-positive ids count as not running.
    if (pid <= 0)
        return false;
    // A zombie still answers kill(); the backend reaps, so an ended office has no entry.
    return QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

bool TestOfficeSupport::allEnded(int ms) const
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        // Ended, or waiting cleaned in the pool for the next creation.
        const std::vector<qint64> idle = OfficeBackend::idleProcessIds();
        bool any = false;
        for (qint64 pid : m_processes)
            any = any || (processRunning(pid) && std::find(idle.begin(), idle.end(), pid) == idle.end());
        if (!any)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

namespace {

quint32 u32(const QByteArray& b, qint64 at)
{
    // Out-of-range reads give 0xFFFFFFFF. As a sector number that is at least 0xFFFFFFFA, so chain
    // walks and the allocation-table loops stop on a truncated file.
    if (at < 0 || at + 4 > b.size())
        return 0xFFFFFFFF;
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24);
}

quint16 u16(const QByteArray& b, qint64 at)
{
    return quint16(u32(b, at) & 0xFFFF);
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // A timeout after 30 seconds or a non-zero exit gives "<program failed: stderr>" in place of
    // the output.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

QString TestOfficeSupport::catdoc(const QString& file)
{
    return run(QStringLiteral("catdoc"),
        { QStringLiteral("-w"), QStringLiteral("-d"), QStringLiteral("utf-8"), file });
}

QString TestOfficeSupport::antiword(const QString& file)
{
    return run(QStringLiteral("antiword"), { QStringLiteral("-m"), QStringLiteral("UTF-8.txt"), file });
}

int TestOfficeSupport::count(const QString& haystack, const QString& needle)
{
    // QString::count with an empty needle would match at every position; this returns 0 instead.
    return needle.isEmpty() ? 0 : haystack.count(needle);
}

// values is indexed by tags' positions, so it must be at least as long as tags. Each tag is
// replaced case-insensitively in every story range, then again in each shape's text through the
// positional Execute, where the eleventh argument is the replace mode.
void TestOfficeSupport::fill(Word::Document& document, const QStringList& tags, const QStringList& values)
{
    for (int i = 0; i < tags.size(); ++i) {
        for (Word::Range& range : document.StoryRanges()) {
            Word::Find find = range.Find();
            find.ClearFormatting();
            find.Replacement().ClearFormatting();
            find.Text(tags[i]);
            find.Replacement().Text(values[i]);
            find.Forward(true);
            find.Wrap(Word::wdFindContinue);
            find.Format(false);
            find.MatchCase(false);
            find.MatchWholeWord(false);
            find.MatchWildcards(false);
            find.MatchSoundsLike(false);
            find.MatchAllWordForms(false);
            find.Execute(Word::Find::Named { Word::wdReplaceAll });
        }
    }
    for (Word::Shape& shape : document.Shapes()) {
        // Shapes whose text frame reports no text are skipped, so TextRange is only asked of
        // frames holding text.
        if (!shape.TextFrame().HasText())
            continue;
        for (int i = 0; i < tags.size(); ++i)
            shape.TextFrame().TextRange().Find().Execute(tags[i], Word::Missing, Word::Missing, Word::Missing,
                Word::Missing, Word::Missing, Word::Missing, Word::Missing, Word::Missing, values[i],
                Word::wdReplaceAll);
    }
}

const QStringList& TestOfficeSupport::tags()
{
    static const QStringList t {
        QStringLiteral("[EmployeeName]"),
        QStringLiteral("[Manager]"),
        QStringLiteral("[Department]"),
        QStringLiteral("[Infraction]"),
        QStringLiteral("[Improvement]"),
        QStringLiteral("[Consequences]"),
        QStringLiteral("[JobTitle]"),
        QStringLiteral("[CurrentDate]"),
        QStringLiteral("[EmployeeID]"),
    };
    return t;
}

std::map<QString, QByteArray> TestOfficeSupport::oleStreams(const QString& file)
{
    std::map<QString, QByteArray> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray b = f.readAll();
    if (!b.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")))
        return out;
    // Sizes are stored as powers of two: a header value of 9 gives 512-byte sectors. Sector s
    // starts at (s + 1) * sector because the header fills the first sector.
    const qint64 sector = qint64(1) << u16(b, 0x1E);
    const qint64 miniSector = qint64(1) << u16(b, 0x20);
    const quint32 miniCutoff = u32(b, 0x38);
    auto sectorAt = [&](quint32 s) { return b.mid((s + 1) * sector, sector); };

    // The allocation table, from the header's list and its continuation sectors.
    std::vector<quint32> fatSectors;
    // The header lists the first 109 allocation-table sectors; unused entries are end markers and
    // are dropped below.
    for (int i = 0; i < 109; ++i)
        fatSectors.push_back(u32(b, 0x4C + 4 * i));
    for (quint32 d = u32(b, 0x44), n = 0; d < 0xFFFFFFFA && n < u32(b, 0x48); ++n) {
        const QByteArray s = sectorAt(d);
        // Every 4-byte entry but the last is read; with 512-byte sectors that gives 127 table
        // sectors, and the last entry names the next continuation sector.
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
        // The guard ends a chain that loops back on itself after a million sectors.
        for (int guard = 0; start < 0xFFFFFFFA && guard < 1000000; ++guard) {
            data += read(start);
            start = u32(table, 4 * qint64(start));
        }
        return data;
    };
    const QByteArray directory = chain(u32(b, 0x30), fat, sectorAt);
    const QByteArray miniFat = chain(u32(b, 0x3C), fat, sectorAt);
    // The first directory entry is the root, and its start sector at offset 116 opens the mini
    // stream.
    const QByteArray miniStream = chain(u32(directory, 116), fat, sectorAt); // the root entry's
    auto miniAt = [&](quint32 s) { return miniStream.mid(s * miniSector, miniSector); };

    for (qint64 e = 0; e + 128 <= directory.size(); e += 128) {
        // Directory entries are 128 bytes each, and type 2 marks a stream.
        if (directory.at(e + 66) != 2) // streams only
            continue;
        const int nameBytes = u16(directory, e + 64);
        // The stored name length is in bytes and includes the terminating null: 26 bytes give 12
        // characters.
        const QString name = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(directory.constData() + e), qMax(0, nameBytes / 2 - 1));
        const quint32 start = u32(directory, e + 116);
        const quint32 size = u32(directory, e + 120);
        // Streams smaller than the cutoff live in the mini stream and are followed through the
        // mini table. Both kinds are cut to their recorded size, since whole sectors are read.
        const QByteArray data
            = size < miniCutoff ? chain(start, miniFat, miniAt) : chain(start, fat, sectorAt);
        out[name] = data.left(size);
    }
    return out;
}

bool TestOfficeSupport::wordTextContains(const QString& file, const QString& text)
{
    const auto streams = oleStreams(file);
    const auto it = streams.find(QStringLiteral("WordDocument"));
    if (it == streams.end())
        return false;
    // Matches the text stored either as UTF-16 or as single bytes.
    const QByteArray wide(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return it->second.contains(wide) || it->second.contains(text.toLatin1());
}
