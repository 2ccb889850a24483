/*
 * Helpers for tests that run the program against a real office suite. They check for an
 * installation, write the template resource, and build or inspect test documents: flat ODF text,
 * compound files read into or assembled from named streams, Word files marked as
 * password-protected or encrypted, and zip archives made with the zip tool. A second group watches
 * office processes through /proc: whether a pid is alive, stopping a process with SIGSTOP, killing
 * offices from a backend call hook, and finding soffice processes descended from a given pid.
 * runFill runs RunTemplateFill with a NoticeWindows that records into a Fill. Offices tracks every
 * office pid it creates or that a fill used, so allEnded can wait for them to end or go idle in
 * the backend's pool.
 */
#include "OfficeTest.h"

#include "TestSupport.h"

#include "core/NoticeFields.h"
#include "docgen/TemplateFill.h"
#include "docgen/TemplateResource.h"
#include "office/OfficeBackend.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace OfficeTest {

bool officeInstalled()
{
    // UNO_PATH, when set, names the office program folder; otherwise the default folder is checked
    // for soffice.bin.
    const QString unoPath = qEnvironmentVariable("UNO_PATH", QStringLiteral("/usr/lib/libreoffice/program"));
    return QFile::exists(unoPath + QStringLiteral("/soffice.bin"));
}

QString writeTemplate(const QString& folder)
{
    const QString file = folder + QStringLiteral("/template.dot");
    QFile out(file);
    // If the file cannot be opened, nothing is written, yet the path is still returned.
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(ReadTemplateResource());
    return file;
}

const QStringList& tags()
{
    // The list is built once on the first call, with one tag per NoticeFields index in order, so
    // tags().at(i) is field i's tag.
    static const QStringList t = [] {
        QStringList all;
        for (int i = 0; i < NoticeFields::kCount; ++i)
            all << NoticeFields::tag(i);
        return all;
    }();
    return t;
}

QStringList tagsWith(const QString& tag, const QString& value)
{
    QStringList values = tags();
    // `tag` must be one of tags(). In the result every field holds its own tag as its value,
    // except that one.
    values[values.indexOf(tag)] = value;
    return values;
}

// ---- Files ---------------------------------------------------------------------------

namespace {

// A run that times out after 30 s or exits nonzero gives "<program failed: stderr>" instead of
// output, so a text comparison fails with the reason visible.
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
    // Out-of-range reads give 0xFFFFFFFF, which is at or above the 0xFFFFFFFA limit where the
    // chain loops stop, so a truncated file ends a chain instead of reading past the buffer.
    if (at < 0 || at + 4 > b.size())
        return 0xFFFFFFFF;
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    // The value is little-endian: bytes 01 02 03 04 give 0x04030201. The top byte is widened
    // first, so shifting it by 24 cannot overflow int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24);
}

quint16 u16(const QByteArray& b, qint64 at)
{
    // A 16-bit field in the buffer's last two or three bytes reads as 0xFFFF, because the
    // four-byte read behind it is out of range.
    return quint16(u32(b, at) & 0xFFFF);
}

// Every compound file starts with these eight bytes; isCompoundFile and oleStreams test for them
// and compoundFile writes them.
const QByteArray kCompoundMagic = QByteArray::fromHex("d0cf11e0a1b11ae1");

} // namespace

// Builds a flat, single-XML ODF text document. `styles` goes into the automatic styles,
// `headerFooter` inside the Standard master page, `masterPages` after it as further master pages,
// and `body` into office:text.
QByteArray flatOdt(const QString& headerFooter, const QString& body, const QString& styles, const QString& masterPages)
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
    QByteArray head(kHead);
    // The one closing automatic-styles tag is found, and `styles` is put just before it.
    head.replace(" </office:automatic-styles>", styles.toUtf8() + "\n </office:automatic-styles>");
    return head + headerFooter.toUtf8() + "\n  </style:master-page>\n" + masterPages.toUtf8() + " </office:master-styles>\n"
        + " <office:body><office:text>\n" + body.toUtf8() + "\n </office:text></office:body>\n</office:document>\n";
}

// `name` and `text` are inserted into the XML as given, without escaping.
QString oneCellTable(const QString& name, const QString& text)
{
    return QStringLiteral(
        "<table:table table:name=\"%1\"><table:table-column/><table:table-row>"
        "<table:table-cell><text:p>%2</text:p></table:table-cell></table:table-row></table:table>")
        .arg(name, text);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// This helper and the two that follow return the tool's standard output as text, or run's failure
// marker.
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

// Every tag is removed, then the five predefined entities are turned back into characters. &amp;
// comes last, so "&amp;lt;" becomes "&lt;" rather than "<".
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
    // Only the first eight bytes are compared; a shorter file reads fewer bytes and fails the
    // test.
    return f.open(QIODevice::ReadOnly) && f.read(8) == kCompoundMagic;
}

// Reads every stream of a compound file into a map by name; a file without the signature gives an
// empty map. Streams smaller than the header's cutoff are read from the mini stream through the
// mini FAT, and the others from full sectors through the FAT. Each stream is trimmed to its
// recorded size.
std::map<QString, QByteArray> oleStreams(const QString& file)
{
    std::map<QString, QByteArray> out;
    const QByteArray b = readFile(file);
    if (!b.startsWith(kCompoundMagic))
        return out;
    // Sector sizes are stored as powers of two: a shift of 9 gives 512-byte sectors and a shift of
    // 6 gives 64-byte mini sectors, the values compoundFile writes.
    const qint64 sector = qint64(1) << u16(b, 0x1E);
    const qint64 miniSector = qint64(1) << u16(b, 0x20);
    const quint32 miniCutoff = u32(b, 0x38);
    // Sector s starts at (s + 1) * sector because the header fills the first sector's span; with
    // 512-byte sectors, sector 0 is at byte 512.
    auto sectorAt = [&](quint32 s) { return b.mid((s + 1) * sector, sector); };

    // The allocation table, from the header's list and its continuation sectors.
    std::vector<quint32> fatSectors;
    // The header lists the first 109 FAT sector numbers; unused slots hold marks that are skipped
    // when the table is gathered.
    for (int i = 0; i < 109; ++i)
        fatSectors.push_back(u32(b, 0x4C + 4 * i));
    // Further FAT sector numbers come from a chain of continuation sectors that starts at the
    // sector named at 0x44, with their count at 0x48.
    for (quint32 d = u32(b, 0x44), n = 0; d < 0xFFFFFFFA && n < u32(b, 0x48); ++n) {
        const QByteArray s = sectorAt(d);
        // All but the last four bytes are FAT sector numbers, 127 of them in a 512-byte sector;
        // the last entry is the next continuation sector, read at the end of the loop.
        for (qint64 i = 0; i + 4 < sector; i += 4)
            fatSectors.push_back(u32(s, i));
        d = u32(s, sector - 4);
    }
    QByteArray fat;
    // Sector numbers of 0xFFFFFFFA and above mark free or end slots and add nothing.
    for (quint32 s : fatSectors)
        if (s < 0xFFFFFFFA)
            fat += sectorAt(s);
    // Follows a chain from `start` through `table`, one unit per step, until it reaches a mark.
    // The guard stops a looping chain after a million steps.
    auto chain = [&](quint32 start, const QByteArray& table, auto&& read) {
        QByteArray data;
        for (int guard = 0; start < 0xFFFFFFFA && guard < 1000000; ++guard) {
            data += read(start);
            start = u32(table, 4 * qint64(start));
        }
        return data;
    };
    // The directory and mini FAT chains start at the sectors named at 0x30 and 0x3C. The mini
    // stream starts where the first directory entry, the root, records its start at offset 116.
    const QByteArray directory = chain(u32(b, 0x30), fat, sectorAt);
    const QByteArray miniFat = chain(u32(b, 0x3C), fat, sectorAt);
    const QByteArray miniStream = chain(u32(directory, 116), fat, sectorAt); // the root entry's
    auto miniAt = [&](quint32 s) { return miniStream.mid(s * miniSector, miniSector); };

    // Each directory entry is 128 bytes: the UTF-16 name at 0, the name's byte length including
    // the terminator at 64, the type at 66, the start at 116 and the size at 120.
    for (qint64 e = 0; e + 128 <= directory.size(); e += 128) {
        if (directory.at(e + 66) != 2) // streams only
            continue;
        // A length of 10 covers four characters and the terminator, so nameBytes / 2 - 1 gives 4;
        // a length of zero gives an empty name rather than a negative count.
        const int nameBytes = u16(directory, e + 64);
        const QString name = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(directory.constData() + e), qMax(0, nameBytes / 2 - 1));
        const quint32 start = u32(directory, e + 116);
        const quint32 size = u32(directory, e + 120);
        // The size decides the table: below the cutoff (4096 in files from compoundFile) the chain
        // counts 64-byte mini sectors.
        const QByteArray data = size < miniCutoff ? chain(start, miniFat, miniAt) : chain(start, fat, sectorAt);
        // Chains round up to whole sectors, so left(size) drops the padding; a later entry with
        // the same name replaces an earlier one.
        out[name] = data.left(size);
    }
    return out;
}

// Looks for `text` in the raw bytes of the WordDocument stream, both as UTF-16 code units in
// memory order and as Latin-1; a file with no such stream gives false.
bool wordTextContains(const QString& file, const QString& text)
{
    const auto streams = oleStreams(file);
    const auto it = streams.find(QStringLiteral("WordDocument"));
    if (it == streams.end())
        return false;
    const QByteArray wide(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return it->second.contains(wide) || it->second.contains(text.toLatin1());
}

namespace {

void put32(QByteArray& b, qint64 at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void put16(QByteArray& b, qint64 at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    put32(b, 0, v);
    return b;
}

// These are the end-of-chain and free-slot marks; both are at or above the limit where the reader
// stops.
constexpr quint32 kEnd = 0xFFFFFFFE;
constexpr quint32 kFree = 0xFFFFFFFF;

} // namespace

// Assembles a compound file from named streams, the reverse of oleStreams. Large streams, the mini
// stream, the mini FAT, the directory and finally the FAT are appended as sectors in that order,
// and a 512-byte header that locates them is put in front.
QByteArray compoundFile(const std::map<QString, QByteArray>& streams)
{
    constexpr int kSector = 512;
    constexpr int kMini = 64;
    constexpr int kCutoff = 4096;
    // Entries in the order the container compares names: shorter first, then by letters.
    std::vector<std::pair<QString, QByteArray>> entries(streams.begin(), streams.end());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (a.first.size() != b.first.size())
            return a.first.size() < b.first.size();
        return a.first.toUpper() < b.first.toUpper();
    });

    QByteArray data; // the sectors after the header, FAT sectors last
    std::vector<quint32> fat;
    // Appends `bytes` as whole sectors and links them in the FAT. A FAT entry is pushed for each
    // sector appended, so FAT index and sector number stay equal. For example, 1000 bytes take two
    // sectors, linked first → first + 1 → end. Empty input takes no sector and gives the end mark.
    auto chain = [&](const QByteArray& bytes) -> quint32 {
        if (bytes.isEmpty())
            return kEnd;
        const quint32 first = quint32(fat.size());
        const int count = int((bytes.size() + kSector - 1) / kSector);
        for (int i = 0; i < count; ++i)
            fat.push_back(i + 1 < count ? first + i + 1 : kEnd);
        QByteArray padded = bytes;
        padded.append(QByteArray(count * kSector - bytes.size(), '\0'));
        data += padded;
        return first;
    };

    // Small streams live in the mini stream, in 64-byte sectors of their own table.
    QByteArray miniStream;
    std::vector<quint32> miniFat;
    std::vector<quint32> starts;
    for (const auto& [name, bytes] : entries) {
        // Streams of 4096 bytes or more get full sectors. Empty streams get no storage and an
        // end-mark start, so they stay out of the mini stream.
        if (bytes.size() >= kCutoff || bytes.isEmpty()) {
            starts.push_back(bytes.isEmpty() ? kEnd : chain(bytes));
            continue;
        }
        const quint32 first = quint32(miniFat.size());
        // A 100-byte stream takes two 64-byte mini sectors, padded to 128 bytes.
        const int count = int((bytes.size() + kMini - 1) / kMini);
        for (int i = 0; i < count; ++i)
            miniFat.push_back(i + 1 < count ? first + i + 1 : kEnd);
        miniStream += bytes + QByteArray(count * kMini - bytes.size(), '\0');
        starts.push_back(first);
    }
    // The mini stream itself is stored as an ordinary chain after the large streams; with no small
    // streams it is empty and its start is the end mark.
    const quint32 miniStreamStart = chain(miniStream);
    QByteArray miniFatBytes;
    for (quint32 v : miniFat)
        miniFatBytes += le32(v);
    const quint32 miniFatStart = chain(miniFatBytes);
    // This is the number of whole sectors the mini FAT spans: 200 four-byte entries take two
    // 512-byte sectors.
    const quint32 miniFatSectors = quint32((miniFatBytes.size() + kSector - 1) / kSector);

    QByteArray directory;
    // Writes one 128-byte entry: up to 31 UTF-16 characters of name, the length field, the type,
    // the colour, a free left sibling, the right sibling, the child, the start and the size.
    auto entry = [&](const QString& name, int type, quint32 right, quint32 child, quint32 start, quint32 size) {
        QByteArray e(128, '\0');
        for (int i = 0; i < name.size() && i < 31; ++i)
            put16(e, 2 * i, name.at(i).unicode());
        put16(e, 64, quint16((name.size() + 1) * 2));
        e[66] = char(type);
        e[67] = 1; // black
        put32(e, 68, kFree);
        put32(e, 72, right);
        put32(e, 76, child);
        put32(e, 116, start);
        put32(e, 120, size);
        directory += e;
    };
    // The root entry, of type 5, owns the mini stream and has entry 1 as its child. The streams
    // then form a chain of right siblings: entry i + 1 points to i + 2, and the last points to
    // free.
    entry(QStringLiteral("Root Entry"), 5, kFree, entries.empty() ? kFree : 1, miniStreamStart, quint32(miniStream.size()));
    for (size_t i = 0; i < entries.size(); ++i)
        entry(entries[i].first, 2, i + 1 < entries.size() ? quint32(i + 2) : kFree, kFree, starts[i],
            quint32(entries[i].second.size()));
    // Pads the directory with empty 128-byte entries up to whole sectors, four entries per
    // 512-byte sector; the loop after it marks their siblings and child as free.
    while (directory.size() % kSector)
        directory += QByteArray(128, '\0');
    for (qint64 at = 128 * (qint64(entries.size()) + 1); at < directory.size(); at += 128) {
        put32(directory, at + 68, kFree);
        put32(directory, at + 72, kFree);
        put32(directory, at + 76, kFree);
    }
    const quint32 directoryStart = chain(directory);

    // The allocation table covers every sector, its own included.
    quint32 fatSectors = 1;
    // Each 512-byte FAT sector holds 128 entries and must also describe itself. For 300 other
    // sectors: one FAT sector gives 128 < 301, two give 256 < 302, three give 384 ≥ 303, so three
    // are used.
    while ((fat.size() + fatSectors) > fatSectors * (kSector / 4))
        ++fatSectors;
    const quint32 fatStart = quint32(fat.size());
    // FAT sectors carry their own mark, 0xFFFFFFFD, instead of a chain link.
    for (quint32 i = 0; i < fatSectors; ++i)
        fat.push_back(0xFFFFFFFD);
    QByteArray fatBytes;
    for (quint32 v : fat)
        fatBytes += le32(v);
    // The rest of the last FAT sector is filled with 0xFF bytes, which read as free entries.
    fatBytes += QByteArray(fatSectors * kSector - fatBytes.size(), char(0xFF));
    data += fatBytes;

    QByteArray header(kSector, '\0');
    // The header fields at 0x1E, 0x20, 0x30, 0x38, 0x3C, 0x44 and 0x4C are the ones oleStreams
    // reads back.
    header.replace(0, 8, kCompoundMagic);
    put16(header, 0x18, 0x003E);
    put16(header, 0x1A, 0x0003);
    put16(header, 0x1C, 0xFFFE);
    put16(header, 0x1E, 9);
    put16(header, 0x20, 6);
    put32(header, 0x2C, fatSectors);
    put32(header, 0x30, directoryStart);
    put32(header, 0x38, kCutoff);
    // With no mini FAT, its start is the end mark.
    put32(header, 0x3C, miniFatSectors ? miniFatStart : kEnd);
    put32(header, 0x40, miniFatSectors);
    // There are no continuation sectors, so the FAT sectors are listed only in the header's 109
    // slots, with unused slots marked free.
    put32(header, 0x44, kEnd);
    for (int i = 0; i < 109; ++i)
        put32(header, 0x4C + 4 * i, quint32(i) < fatSectors ? fatStart + i : kFree);
    return header + data;
}

// Copies a Word file's streams, sets two flags in the WordDocument stream's header, writes a new
// key value and rebuilds the container. A missing or short WordDocument stream gives an empty
// result; the map lookup creates it empty, and 0 bytes is less than 0x20.
QByteArray passwordWordFile(const QString& wordFile)
{
    std::map<QString, QByteArray> streams = oleStreams(wordFile);
    QByteArray& word = streams[QStringLiteral("WordDocument")];
    if (word.size() < 0x20)
        return {};
    // fEncrypted and fObfuscated in the flags, and the password's key.
    put16(word, 0x0A, quint16(u16(word, 0x0A) | 0x0100 | 0x8000));
    put32(word, 0x0E, 0x5A3C1E7B);
    return compoundFile(streams);
}

// Builds a compound file holding only an EncryptionInfo stream and an EncryptedPackage stream;
// their contents are fixed filler, not the output of any cipher.
QByteArray encryptedWordFile()
{
    // EncryptionInfo, standard encryption 4.2: AES-128 with SHA-1, then the verifier.
    QByteArray header;
    header += le32(0x24) + le32(0) + le32(0x660E) + le32(0x8004) + le32(128) + le32(0x18) + le32(0) + le32(0);
    const QString provider = QStringLiteral("Microsoft Enhanced RSA and AES Cryptographic Provider");
    header += QByteArray(reinterpret_cast<const char*>(provider.utf16()), provider.size() * 2) + QByteArray(2, '\0');
    QByteArray info;
    // Four version bytes come first, then the flags and the header's length ahead of the header
    // itself.
    info += char(4);
    info += char(0);
    info += char(2);
    info += char(0);
    info += le32(0x24) + le32(quint32(header.size())) + header;
    // Next come a length of 16, two 16-byte runs of filler, a length of 20 and 32 more bytes of
    // filler.
    info += le32(16) + QByteArray(16, char(0x11)) + QByteArray(16, char(0x22)) + le32(20) + QByteArray(32, char(0x33));
    // The package starts with a declared size of 9000 in eight bytes, then filler up to 9016 bytes
    // in all; that is above the 4096 cutoff, so it goes into full sectors rather than the mini
    // stream.
    QByteArray package = le32(9000) + le32(0);
    for (int i = 0; package.size() < 9016; ++i)
        package += char((i * 73 + 41) & 0xFF);
    return compoundFile({ { QStringLiteral("EncryptionInfo"), info }, { QStringLiteral("EncryptedPackage"), package } });
}

// Writes each file under a temporary folder, making its subfolders, zips the files by name in the
// map's sorted order and returns the archive bytes. Any write failure, a timeout or a nonzero exit
// gives an empty result.
QByteArray zipArchive(const std::map<QString, QByteArray>& files)
{
    QTemporaryDir dir;
    QStringList names;
    for (const auto& [name, bytes] : files) {
        QDir(dir.path()).mkpath(QFileInfo(dir.filePath(name)).path());
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(bytes);
        names << name;
    }
    QProcess zip;
    zip.setWorkingDirectory(dir.path());
    zip.start(QStringLiteral("zip"), QStringList { QStringLiteral("-q"), QStringLiteral("-nw"), QStringLiteral("archive.zip") } + names);
    if (!zip.waitForFinished(30000) || zip.exitCode() != 0)
        return {};
    return readFile(dir.filePath(QStringLiteral("archive.zip")));
}

// ---- Processes -----------------------------------------------------------------------

namespace {

// Returns one field of /proc/<pid>/stat, empty when the process or the field is missing. Splitting
// starts after the last ')', because the command name in parentheses may itself contain spaces or
// ')'.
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
    // Field 3 is rest[0], and a field past the end gives an empty array.
    return field - 3 < rest.size() ? rest[field - 3] : QByteArray();
}

} // namespace

bool processAlive(qint64 pid)
{
    // A zombie (Z) or dead (X) process counts as ended, as does a pid whose stat cannot be read.
    if (pid <= 0)
        return false;
    const QByteArray state = statField(pid, 3);
    return !state.isEmpty() && state != "Z" && state != "X";
}

// Sends SIGSTOP, then waits up to `ms` until every thread reports state T. It returns false if the
// signal could not be sent or the wait ran out; in the second case the signal has already been
// sent.
bool stopProcess(qint64 pid, int ms)
{
    if (pid <= 0 || ::kill(pid_t(pid), SIGSTOP) != 0)
        return false;
    // Each thread stops only once it runs again in the kernel; until then it may still answer.
    auto allStopped = [pid] {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        const QStringList ids = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return !ids.isEmpty() && std::all_of(ids.begin(), ids.end(), [&](const QString& id) {
            QFile f(tasks + QLatin1Char('/') + id + QStringLiteral("/stat"));
            if (!f.open(QIODevice::ReadOnly))
                return true; // that thread has ended
            const QByteArray stat = f.readAll();
            const int close = stat.lastIndexOf(')');
            // The state is the first character after ") ", and a thread counts as stopped only
            // once it shows T.
            return close >= 0 && stat.size() > close + 2 && stat[close + 2] == 'T';
        });
    };
    QDeadlineTimer deadline(ms);
    // Polls every millisecond; an empty task list counts as not stopped.
    while (!allStopped()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

// Builds a backend call hook that, each time `member` is called on an office process, kills that
// process with SIGKILL, each process only once and no more than `count` in all. `count` and
// `killed` are held by reference, so both must outlive the hook, and a caller may change `count`
// between calls.
OfficeBackend::CallHook killOffices(const QString& member, const int& count, std::vector<qint64>& killed)
{
    return [member, &count, &killed](qint64 pid, const QString& called) {
        if (called == member && int(killed.size()) < count
            && std::find(killed.begin(), killed.end(), pid) == killed.end()) {
            killed.push_back(pid);
            ::kill(pid_t(pid), SIGKILL);
            // Waits for the killed process to be gone before the hook returns, so the call under
            // test meets a dead process.
            survivors({ pid });
        }
    };
}

// Polls every 50 ms until none of `pids` is alive or `ms` has passed, and returns the ones still
// alive; the do-while makes one check even when `ms` is 0.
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

// Scans /proc for live processes whose comm starts with "soffice" and keeps those that have
// `ancestor` among their parents.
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
        // Walks up at most 16 parents. A missing stat gives parent 0, which ends the walk, as does
        // reaching pid 1.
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
    // environ holds NUL-separated NAME=value pairs, and 7 skips "TMPDIR=". An unreadable file
    // gives an empty list.
    for (const QByteArray& entry : readFile(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0'))
        if (entry.startsWith("TMPDIR="))
            out << QFile::decodeName(entry.mid(7));
    return out;
}

// ---- The fill ------------------------------------------------------------------------

namespace {

// Records everything a template fill reports into a Fill instead of showing windows. Field tags
// come from tags() and field texts from `values`, which is held by reference and must outlive this
// object.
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
    // A file that cannot be read gives a null image.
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

// Runs one fill to its end. The MessageRecorder lives across the whole fill, so every message box
// the fill raises ends up in `reports`.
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
    // Records the pid of the office just created, so allEnded can wait for it.
    m_processes.push_back(OfficeBackend::lastCreatedProcessId());
    return app;
}

Fill Offices::fill(const QString& templatePath, const QStringList& values, bool wantsPicture)
{
    Fill result = runFill(templatePath, values, wantsPicture);
    // A fill that never reached "not busy" leaves office at 0 and adds nothing.
    if (result.office)
        m_processes.push_back(result.office);
    return result;
}

// Polls every 20 ms until each tracked pid has ended or sits idle in the backend's pool; returns
// false when `ms` runs out first.
bool Offices::allEnded(int ms) const
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        // Ended, or waiting cleaned in the pool for the next creation.
        const std::vector<qint64> idle = OfficeBackend::idleProcessIds();
        // Only a pid that is alive and not idle keeps the wait going.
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
