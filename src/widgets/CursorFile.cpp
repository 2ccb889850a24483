#include "widgets/CursorFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include <cstdint>
#include <vector>

// A ".cur" file is an icon directory of type 2 whose entries carry a hot spot instead of
// planes and bit count. Each image is either a DIB (BITMAPINFOHEADER with the height of
// the colour bitmap and the AND mask together, palette, colour rows, mask rows, all rows
// bottom-up and padded to 4 bytes) or a complete PNG file.
//
// The pixels are decoded here, not by Qt's icon reader (the "cur" format of the ico
// plugin built into Qt 6.4's Gui): tried on this file's tests, that reader ignores the
// AND mask of a 24-bit image (a black box around the pointer), shows a 32-bit image
// without alpha as fully transparent, turns pixels that would invert the screen
// transparent, and decodes images whose bitmap header is damaged (width 0, odd height,
// compressed, two planes, ...) by the directory's size: 14 of the 44 cases came out
// otherwise than a pointer should.
//
// Of several images the largest that fits in 32 x 32 is used (the size of a classic
// pointer); when none fits, the first. Everything is bounds-checked against the file,
// so a damaged file gives nothing instead of a crash or a large allocation.

namespace {

constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;
constexpr int kMaxSide = 256;
constexpr int kHeaderSize = 6;
constexpr int kEntrySize = 16;
constexpr int kInfoHeaderSize = 40;
constexpr int kPointerSide = 32;

class Reader
{
public:
    explicit Reader(const QByteArray& bytes)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData()))
        , m_size(bytes.size())
    {
    }
    qint64 size() const { return m_size; }
    bool has(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= m_size && length <= m_size - offset;
    }
    uint8_t u8(qint64 at) const { return m_data[at]; }
    uint16_t u16(qint64 at) const { return uint16_t(m_data[at] | (m_data[at + 1] << 8)); }
    uint32_t u32(qint64 at) const { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); }
    int32_t i32(qint64 at) const { return int32_t(u32(at)); }
    const uchar* at(qint64 offset) const { return m_data + offset; }

private:
    const uchar* m_data;
    qint64 m_size;
};

struct Entry
{
    int width; // from the directory; 0 there means 256
    int height;
    int hotX;
    int hotY;
    qint64 offset;
    qint64 length;
};

qint64 rowBytes(int width, int bitCount)
{
    return ((qint64(width) * bitCount + 31) / 32) * 4;
}

bool bitAt(const uchar* row, int x)
{
    return (row[x / 8] >> (7 - x % 8)) & 1;
}

std::optional<QImage> decodePng(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size(); // from the header, before anything is allocated
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide)
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.size() != size)
        return std::nullopt;
    return image.convertToFormat(QImage::Format_ARGB32);
}

std::optional<QImage> decodeDib(const Reader& r, qint64 base, qint64 length)
{
    if (length < kInfoHeaderSize || !r.has(base, length))
        return std::nullopt;
    const uint32_t headerSize = r.u32(base);
    const int32_t width = r.i32(base + 4);
    const int32_t doubledHeight = r.i32(base + 8);
    const uint16_t planes = r.u16(base + 12);
    const uint16_t bitCount = r.u16(base + 14);
    const uint32_t compression = r.u32(base + 16);
    const uint32_t coloursUsed = r.u32(base + 32);

    // Larger headers (V4, V5) start like the classic one; their extra fields are not needed.
    if (headerSize < kInfoHeaderSize || headerSize > 124 || headerSize > length)
        return std::nullopt;
    // Heights are bottom-up and cover the colour rows and the mask rows.
    if (width < 1 || width > kMaxSide || doubledHeight < 2 || doubledHeight % 2 != 0
        || doubledHeight / 2 > kMaxSide)
        return std::nullopt;
    if (planes != 1 || compression != 0)
        return std::nullopt;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return std::nullopt;
    const int height = doubledHeight / 2;

    qint64 paletteSize = 0;
    if (bitCount <= 8) {
        const uint32_t full = 1u << bitCount;
        if (coloursUsed > full)
            return std::nullopt;
        paletteSize = coloursUsed ? coloursUsed : full;
    }
    const qint64 paletteAt = base + headerSize;
    const qint64 colourAt = paletteAt + paletteSize * 4;
    const qint64 colourStride = rowBytes(width, bitCount);
    const qint64 maskAt = colourAt + colourStride * height;
    const qint64 maskStride = rowBytes(width, 1);
    const qint64 end = maskAt + maskStride * height;
    if (end > base + length)
        return std::nullopt;

    std::vector<QRgb> palette(static_cast<size_t>(paletteSize));
    for (qint64 i = 0; i < paletteSize; ++i) {
        const qint64 p = paletteAt + i * 4;
        palette[size_t(i)] = qRgb(r.u8(p + 2), r.u8(p + 1), r.u8(p));
    }

    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return std::nullopt;

    bool alphaUsed = false;
    for (int y = 0; y < height; ++y) {
        const uchar* row = r.at(colourAt + colourStride * (height - 1 - y));
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            switch (bitCount) {
            case 32:
                out[x] = qRgba(row[x * 4 + 2], row[x * 4 + 1], row[x * 4], row[x * 4 + 3]);
                alphaUsed = alphaUsed || row[x * 4 + 3] != 0;
                break;
            case 24:
                out[x] = qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
                break;
            default: {
                unsigned index = 0;
                if (bitCount == 8)
                    index = row[x];
                else if (bitCount == 4)
                    index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
                else
                    index = bitAt(row, x);
                // An index past a shortened palette shows black, as the system does.
                out[x] = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
                break;
            }
            }
        }
    }

    // With an alpha channel in use the mask is ignored. Otherwise a set mask bit over a
    // black pixel is transparent; over any other colour it would invert the screen,
    // which a pixmap cannot do, so such pixels show opaque.
    if (!alphaUsed) {
        for (int y = 0; y < height; ++y) {
            const uchar* mask = r.at(maskAt + maskStride * (height - 1 - y));
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const QRgb c = out[x] | 0xFF000000u;
                out[x] = (bitAt(mask, x) && qRed(c) == 0 && qGreen(c) == 0 && qBlue(c) == 0) ? 0u : c;
            }
        }
    }
    return image;
}

std::optional<std::vector<Entry>> readDirectory(const Reader& r)
{
    if (!r.has(0, kHeaderSize) || r.u16(0) != 0 || r.u16(2) != 2)
        return std::nullopt;
    const int count = r.u16(4);
    if (count < 1 || !r.has(kHeaderSize, qint64(count) * kEntrySize))
        return std::nullopt;
    const qint64 dataStart = kHeaderSize + qint64(count) * kEntrySize;
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
        const qint64 e = kHeaderSize + qint64(i) * kEntrySize;
        Entry entry {};
        entry.width = r.u8(e) ? r.u8(e) : 256;
        entry.height = r.u8(e + 1) ? r.u8(e + 1) : 256;
        entry.hotX = r.u16(e + 4);
        entry.hotY = r.u16(e + 6);
        entry.length = r.u32(e + 8);
        entry.offset = r.u32(e + 12);
        if (entry.offset < dataStart || entry.length == 0 || !r.has(entry.offset, entry.length))
            return std::nullopt;
        entries.push_back(entry);
    }
    return entries;
}

const Entry& pickEntry(const std::vector<Entry>& entries)
{
    const Entry* best = nullptr;
    for (const Entry& e : entries) {
        if (e.width > kPointerSide || e.height > kPointerSide)
            continue;
        if (!best || e.width * e.height > best->width * best->height)
            best = &e;
    }
    return best ? *best : entries.front();
}

} // namespace

std::optional<QCursor> LoadCursorFile(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() > kMaxFileSize)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize)
        return std::nullopt;

    const Reader r(bytes);
    const auto entries = readDirectory(r);
    if (!entries)
        return std::nullopt;
    const Entry& entry = pickEntry(*entries);

    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    const QByteArray data = bytes.mid(entry.offset, entry.length);
    const std::optional<QImage> image
        = data.startsWith(pngSignature) ? decodePng(data) : decodeDib(r, entry.offset, entry.length);
    if (!image)
        return std::nullopt;
    if (entry.hotX >= image->width() || entry.hotY >= image->height())
        return std::nullopt;
    const QPixmap pixmap = QPixmap::fromImage(*image);
    if (pixmap.isNull())
        return std::nullopt;
    return QCursor(pixmap, entry.hotX, entry.hotY);
}
