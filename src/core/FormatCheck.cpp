/*
 * Checks whether a written document is whole by reading all its bytes into memory and walking the
 * structure its format promises. incompleteFile picks the check by extension. Each check returns
 * empty for a whole file and the open error when the file cannot be read. Otherwise it returns the
 * incomplete-file text with the byte count, or, for a zip entry whose checksum fails, a
 * damaged-file text.
 */
#include "core/FormatCheck.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>
#include <zlib.h>

namespace FormatCheck {

namespace {

// inFile treats this value, and every value above it, as not a sector in the file.
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
// The header itself lists at most this many allocation-table sector numbers, from offset 0x4C on;
// any more continue in the chain read below.
constexpr int kHeaderDifatEntries = 109;

// Reads a little-endian 32-bit value at byte `at`; nothing here checks bounds, so the caller must
// keep at + 4 within `b`.
quint32 u32(const QByteArray& b, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 u16(const QByteArray& b, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

QString truncatedText(qint64 size)
{
    return QStringLiteral("the file is incomplete (%1 bytes were written)").arg(size);
}

// The file's bytes, or the reason they cannot be read in `error`.
bool readAll(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    *bytes = file.readAll();
    // An empty file is told in its own words, not as cut short: a zero-byte .docx gives "the file
    // is empty".
    if (bytes->isEmpty()) {
        *error = QStringLiteral("the file is empty");
        return false;
    }
    return true;
}

// Inflates a raw deflate stream and answers whether it gives `size` bytes with `crc`.
bool inflatesTo(const char* data, qint64 length, quint32 size, quint32 crc)
{
    // Negative window bits select a raw deflate stream, with no zlib header or trailer, as zip
    // entries hold it.
    z_stream z {};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(length);
    // The 64 kB buffer is overwritten each round; only the running CRC and byte count are kept, so
    // an entry of any size needs no more memory.
    std::vector<Bytef> out(64 * 1024);
    uLong sum = crc32(0, nullptr, 0);
    quint64 total = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        const uInt produced = uInt(out.size()) - z.avail_out;
        sum = crc32(sum, out.data(), produced);
        total += produced;
        // Stops when the input is used up before the stream's end; rc stays Z_OK, so the answer is
        // false.
        if (rc == Z_OK && produced == 0 && z.avail_in == 0)
            break; // input ended before the stream did
    }
    inflateEnd(&z);
    // Whole only when inflate reached the stream's end and both the byte count and the CRC match
    // the directory's; any error code gives false.
    return rc == Z_STREAM_END && total == size && sum == crc;
}

} // namespace

QString incompleteCompoundFile(const QString& path)
{
    // Reads through QFile rather than readAll, so an empty file gets the incomplete text with 0
    // bytes rather than "the file is empty".
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray bytes = file.readAll();
    const qint64 size = bytes.size();
    const QString truncated = truncatedText(size);
    static const QByteArray magic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (size < 512 || !bytes.startsWith(magic))
        return truncated;
    const int shift = quint8(bytes[0x1E]) | quint8(bytes[0x1F]) << 8;
    // Only shifts 9 and 12 are accepted, that is 512- and 4096-byte sectors.
    if (shift != 9 && shift != 12)
        return truncated;
    const qint64 sector = qint64(1) << shift;
    const qint64 perSector = sector / 4;
    // Sector s lies at (s + 1) * sector, after the one-sector header, so it is whole only when (s
    // + 2) * sector <= size: with 512-byte sectors, sector 0 needs at least 1024 bytes.
    auto inFile = [&](quint32 s) { return s < kEndOfChain && (qint64(s) + 2) * sector <= size; };
    auto at = [&](quint32 s) { return (qint64(s) + 1) * sector; };

    // The allocation table: its sectors are listed in the header, the rest in a chain.
    std::vector<quint32> fatSectors;
    const quint32 fatCount = u32(bytes, 0x2C);
    for (int i = 0; i < kHeaderDifatEntries && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(u32(bytes, 0x4C + 4 * i));
    // Each further list sector gives perSector - 1 numbers, and its last four bytes name the next
    // one; more hops than fatCount means the chain loops.
    for (quint32 difat = u32(bytes, 0x44), hops = 0; fatSectors.size() < fatCount; ++hops) {
        if (!inFile(difat) || hops > fatCount)
            return truncated;
        for (qint64 i = 0; i < perSector - 1 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(u32(bytes, at(difat) + 4 * i));
        difat = u32(bytes, at(difat) + sector - 4);
    }
    std::vector<quint32> fat;
    for (quint32 s : fatSectors) {
        if (!inFile(s))
            return truncated;
        for (qint64 i = 0; i < perSector; ++i)
            fat.push_back(u32(bytes, at(s) + 4 * i));
    }
    // The sectors of a chain, or none when it leaves the file or loops.
    auto chain = [&](quint32 first) {
        std::vector<quint32> out;
        for (quint32 s = first; s != kEndOfChain; s = fat[s]) {
            // A chain longer than the table has entries must visit some sector twice, so a loop
            // returns empty, like a chain that leaves the file.
            if (!inFile(s) || s >= fat.size() || out.size() > fat.size())
                return std::vector<quint32>();
            out.push_back(s);
        }
        return out;
    };

    QByteArray directory;
    const auto dirSectors = chain(u32(bytes, 0x30));
    if (dirSectors.empty())
        return truncated;
    for (quint32 s : dirSectors)
        directory += bytes.mid(at(s), sector);

    // Every stream kept in whole sectors, and the small streams' container, must be there
    // whole; a Word document has its main stream.
    const quint32 miniCutoff = u32(bytes, 0x38);
    bool wordStream = false;
    // Entries are 128 bytes each; a partial entry at the end of the directory is ignored.
    for (qint64 e = 0; e + 128 <= directory.size(); e += 128) {
        const int type = quint8(directory[e + 0x42]);
        if (type != 2 && type != 5)
            continue;
        // The stored length is in bytes and counts a closing null: 26 for "WordDocument" gives 26
        // / 2 - 1 = 12 characters. The cap of 64 keeps the name inside the entry.
        const int nameBytes
            = std::min(64, int(quint8(directory[e + 0x40]) | quint8(directory[e + 0x41]) << 8));
        const QString name = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(directory.constData() + e), std::max(0, nameBytes / 2 - 1));
        const quint32 streamSize = u32(directory, e + 0x78);
        if (type == 2 && name == QLatin1String("WordDocument"))
            wordStream = streamSize > 0;
        // Type 2 streams under the cutoff are skipped. A chain holding fewer bytes than the size
        // means data is missing: a 2000-byte stream needs 4 sectors of 512, so 3 sectors (1536
        // bytes) fail.
        if (streamSize == 0 || (type == 2 && streamSize < miniCutoff))
            continue;
        if (qint64(chain(u32(directory, e + 0x74)).size()) * sector < streamSize)
            return truncated;
    }
    // All chains can be whole and the file still fails when no non-empty WordDocument stream was
    // found.
    if (!wordStream)
        return truncated;
    return {};
}

QString incompleteZip(const QString& path)
{
    QByteArray bytes;
    QString error;
    if (!readAll(path, &bytes, &error))
        return error;
    const qint64 size = bytes.size();
    const QString truncated = truncatedText(size);
    // The end record lies in the last 64 kB (its comment) plus its own 22 bytes.
    const qint64 from = std::max<qint64>(0, size - 22 - 65535);
    qint64 end = -1;
    // The search starts where a 22-byte record last fits; a file under 22 bytes has no candidates
    // and counts as cut short.
    for (qint64 i = size - 22; i >= from; --i)
        if (bytes.at(i) == 'P' && bytes.mid(i, 4) == QByteArray("PK\x05\x06", 4)) {
            end = i;
            break;
        }
    if (end < 0)
        return truncated;
    const quint16 entries = u16(bytes, end + 10);
    const qint64 dirSize = u32(bytes, end + 12);
    qint64 at = u32(bytes, end + 16);
    if (entries == 0 || at + dirSize > end)
        return truncated;
    // Only the end record's entry count is used; each central header moves `at` past its 46 fixed
    // bytes plus its name, extra and comment lengths.
    for (int n = 0; n < entries; ++n) {
        if (at + 46 > end || bytes.mid(at, 4) != QByteArray("PK\x01\x02", 4))
            return truncated;
        const quint16 method = u16(bytes, at + 10);
        const quint32 crc = u32(bytes, at + 16);
        const quint32 packed = u32(bytes, at + 20);
        const quint32 unpacked = u32(bytes, at + 24);
        const qint64 local = u32(bytes, at + 42);
        at += 46 + u16(bytes, at + 28) + u16(bytes, at + 30) + u16(bytes, at + 32);
        // The data starts after the local header's own name and extra lengths, which may differ
        // from those in the central header.
        if (local + 30 > size || bytes.mid(local, 4) != QByteArray("PK\x03\x04", 4))
            return truncated;
        const qint64 data = local + 30 + u16(bytes, local + 26) + u16(bytes, local + 28);
        if (data + qint64(packed) > size)
            return truncated;
        // Only stored (0) and deflated (8) entries can pass; any other method leaves whole false
        // and gives the damaged text.
        bool whole = false;
        if (method == 0)
            whole = packed == unpacked
                && crc32(
                       crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData() + data), packed)
                    == crc;
        else if (method == 8)
            whole = inflatesTo(bytes.constData() + data, packed, unpacked, crc);
        if (!whole)
            return QStringLiteral("the file is damaged (an entry's checksum does not hold)");
    }
    return {};
}

QString incompletePdf(const QString& path)
{
    QByteArray bytes;
    QString error;
    if (!readAll(path, &bytes, &error))
        return error;
    const QString truncated = truncatedText(bytes.size());
    if (!bytes.startsWith("%PDF-"))
        return truncated;
    // Only the last 1024 bytes are searched, trimmed, so whitespace after "%%EOF" is allowed.
    const QByteArray tail = bytes.right(1024).trimmed();
    if (!tail.endsWith("%%EOF"))
        return truncated;
    const int mark = tail.lastIndexOf("startxref");
    if (mark < 0)
        return truncated;
    bool ok = false;
    // Takes the text between "startxref" (9 bytes) and the final "%%EOF" (5 bytes): for the
    // 20-byte tail "startxref\n1234\n%%EOF", mark is 0 and mid(9, 6) gives "\n1234\n", which
    // becomes 1234.
    const qint64 offset = tail.mid(mark + 9, tail.size() - 5 - mark - 9).trimmed().toLongLong(&ok);
    // An offset of 0 points at the header, and one at or past the end points at nothing; both
    // count as cut short.
    if (!ok || offset <= 0 || offset >= bytes.size())
        return truncated;
    // A table starts with "xref"; a cross-reference stream is an object "N G obj".
    const QByteArray target = bytes.mid(offset, 32);
    if (!target.startsWith("xref") && !target.contains(" obj"))
        return truncated;
    return {};
}

QString incompleteRtf(const QString& path)
{
    QByteArray bytes;
    QString error;
    if (!readAll(path, &bytes, &error))
        return error;
    const QString truncated = truncatedText(bytes.size());
    if (!bytes.startsWith("{\\rtf"))
        return truncated;
    int depth = 0;
    const qint64 n = bytes.size();
    for (qint64 i = 0; i < n; ++i) {
        const char c = bytes.at(i);
        // Escaped backslashes and braces are skipped with their backslash so depth stays put; the
        // letters of other control words are scanned as plain text, where only braces matter.
        if (c == '\\' && i + 1 < n) {
            const char next = bytes.at(i + 1);
            if (next == '\\' || next == '{' || next == '}') {
                ++i;
                continue;
            }
            // \binN: N bytes of data follow the control word and its space.
            if (bytes.mid(i + 1, 3) == "bin") {
                qint64 j = i + 4;
                qint64 count = 0;
                while (j < n && bytes.at(j) >= '0' && bytes.at(j) <= '9')
                    count = count * 10 + (bytes.at(j++) - '0');
                if (j < n && bytes.at(j) == ' ')
                    ++j;
                // Lands on the last data byte so the loop's ++i resumes after it: for "\bin3 {}}"
                // the bytes "{}}" are skipped, not counted as braces.
                i = j + count - 1;
            }
            continue;
        }
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth < 0)
                return truncated;
            if (depth == 0)
                return bytes.mid(i + 1).trimmed().isEmpty() ? QString() : truncated;
        }
    }
    // Reaching the end with a group still open means closing braces were lost.
    return truncated;
}

QString incompleteFile(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("doc") || suffix == QLatin1String("dot"))
        return incompleteCompoundFile(path);
    if (suffix == QLatin1String("docx") || suffix == QLatin1String("odt"))
        return incompleteZip(path);
    if (suffix == QLatin1String("pdf"))
        return incompletePdf(path);
    if (suffix == QLatin1String("rtf"))
        return incompleteRtf(path);
    const QFileInfo info(path);
    // Other extensions are checked only for size; a missing file also reports size 0 and so reads
    // as empty.
    return info.size() > 0 ? QString() : QStringLiteral("the file is empty");
}

} // namespace FormatCheck
