/*
 * Tests LoadCursorFile against cursor files built byte by byte. put16 and put32 write
 * little-endian fields, and dib encodes an image as a bitmap entry with palette, colour rows and
 * AND mask. png embeds a PNG entry instead, and cursorFile puts a 6-byte header and one 16-byte
 * directory entry per image ahead of the entries' data. testPicture supplies the pixels, and
 * samePixels compares the loader's result with them. The slots check that each encoding decodes
 * with its hot spot, which of several images is chosen, and that damaged, truncated or randomly
 * corrupted files are rejected or stay within bounds.
 */
#include "widgets/CursorFile.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <vector>

namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);

// Low byte first; only the low 16 bits of v are written.
void put16(QByteArray& b, int v)
{
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}

// Written as two little-endian halves, so a negative value comes out as its 32-bit two's
// complement: -13 becomes F3 FF FF FF.
void put32(QByteArray& b, qint64 v)
{
    put16(b, int(v & 0xFFFF));
    put16(b, int((v >> 16) & 0xFFFF));
}

// Pads relative to `rowStart`, not the array start: a 13-pixel row is 39 bytes at 24 bpp and gets
// one zero, and 2 bytes at 1 bpp and gets two.
void pad4(QByteArray& b, int rowStart)
{
    while ((b.size() - rowStart) % 4)
        b.append('\0');
}

// The picture every encoding below stores: colours from `palette`, a diagonal pattern
// of transparent pixels, and (with `halfAlpha`) some pixels half transparent.
QImage testPicture(int w, int h, const std::vector<QRgb>& palette, bool halfAlpha = false)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The palette index follows x + 2y, and (x + y) % 5 == 0 makes a pixel fully clear:
            // (0,0) and (4,1) are clear, and (1,0) takes palette[1]. With four colours and
            // halfAlpha, (1,1) takes palette[3] at alpha 128.
            QRgb c = palette[size_t(x + 2 * y) % palette.size()];
            if ((x + y) % 5 == 0)
                c = 0;
            else if (halfAlpha && (x * y) % 3 == 1)
                c = qRgba(qRed(c), qGreen(c), qBlue(c), 128);
            img.setPixel(x, y, c);
        }
    return img;
}

enum class Alpha { None, Channel };

// A DIB image entry as cursor editors write it: header, palette, colour rows and AND mask,
// rows bottom-up and padded to 4 bytes.
QByteArray dib(const QImage& img, int bpp, const std::vector<QRgb>& palette, Alpha alpha = Alpha::None)
{
    const int w = img.width(), h = img.height();
    QByteArray b;
    // Header fields in order: size 40, width, height doubled to cover colour rows and mask, one
    // plane, depth, no compression, zero image size and resolutions, colours used (palette length
    // up to 8 bpp), important colours 0.
    put32(b, 40);
    put32(b, w);
    put32(b, 2 * h);
    put16(b, 1);
    put16(b, bpp);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, bpp <= 8 ? qint64(palette.size()) : 0);
    put32(b, 0);
    // Each palette entry is blue, green, red and a zero byte, so four colours take 16 bytes.
    if (bpp <= 8)
        for (QRgb c : palette)
            b.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append('\0');
    // Compares with alpha forced to 255 so half-transparent pixels still find their colour; an
    // unlisted colour maps to index 0.
    auto indexOf = [&](QRgb c) {
        for (size_t i = 0; i < palette.size(); ++i)
            if (palette[i] == (c | 0xFF000000u))
                return int(i);
        return 0;
    };
    // Rows go bottom-up: the image's last row is written first.
    for (int y = h - 1; y >= 0; --y) {
        const int start = b.size();
        int bits = 0, nbits = 0;
        for (int x = 0; x < w; ++x) {
            const QRgb p = img.pixel(x, y);
            const bool clear = qAlpha(p) == 0;
            // Clear pixels are stored black; their transparency comes from the mask or the alpha
            // byte.
            const QRgb c = clear ? kBlack : p;
            if (bpp == 32) {
                // Without Alpha::Channel the alpha byte is 0 everywhere, leaving the mask as the
                // only source of transparency.
                const int a = alpha == Alpha::Channel ? qAlpha(p) : 0;
                b.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append(char(a));
            } else if (bpp == 24) {
                b.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
            } else {
                // Packed high bits first: at 4 bpp a 13-pixel row fills six bytes, and its last
                // index is shifted into the high nibble of a seventh after the loop.
                bits = (bits << bpp) | indexOf(c);
                nbits += bpp;
                if (nbits == 8) {
                    b.append(char(bits));
                    bits = nbits = 0;
                }
            }
        }
        if (nbits)
            b.append(char(bits << (8 - nbits)));
        pad4(b, start);
    }
    for (int y = h - 1; y >= 0; --y) {
        const int start = b.size();
        // One bit per pixel, most significant first, set for clear pixels only without an alpha
        // channel; with Alpha::Channel the mask stays all zero.
        QByteArray row((w + 7) / 8, '\0');
        for (int x = 0; x < w; ++x)
            if (alpha == Alpha::None && qAlpha(img.pixel(x, y)) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        b.append(row);
        pad4(b, start);
    }
    return b;
}

QByteArray png(const QImage& img)
{
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return b;
}

struct Image
{
    int w, h, hotX, hotY;
    QByteArray data;
};

// Header: reserved 0, type (2 for a cursor) and count. Each entry: width and height as bytes (256
// becomes 0), colour count and reserved 0, hot spot x and y, data length and offset. Data follows
// in entry order, so a lone image starts at 6 + 16 = 22.
QByteArray cursorFile(const std::vector<Image>& images, int type = 2)
{
    QByteArray b;
    put16(b, 0);
    put16(b, type);
    put16(b, int(images.size()));
    qint64 offset = 6 + 16 * qint64(images.size());
    for (const Image& i : images) {
        b.append(char(i.w & 0xFF)).append(char(i.h & 0xFF)).append('\0').append('\0');
        put16(b, i.hotX);
        put16(b, i.hotY);
        put32(b, i.data.size());
        put32(b, offset);
        offset += i.data.size();
    }
    for (const Image& i : images)
        b.append(i.data);
    return b;
}

QImage pixelsOf(const QCursor& c)
{
    // ARGB32 lets its pixel values compare directly with testPicture's.
    return c.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Transparent pixels compare equal whatever colour they carry.
bool samePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // Alpha must always match, colour only where the pixel is not fully clear; the first
            // mismatch is logged with both values.
            if (qAlpha(p) != qAlpha(q) || (qAlpha(p) != 0 && p != q)) {
                qWarning("pixel %d,%d: %08x != %08x", x, y, p, q);
                return false;
            }
        }
    return true;
}

void patch32(QByteArray& b, int at, quint32 v)
{
    // Overwrites four bytes (two in patch16) little-endian at `at`, which must lie inside the
    // array.
    qToLittleEndian(v, b.data() + at);
}

void patch16(QByteArray& b, int at, quint16 v)
{
    qToLittleEndian(v, b.data() + at);
}

} // namespace

class TestCursorFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_serial = 0;

    QString write(const QByteArray& bytes)
    {
        // A new numbered file per call, so no check reads a file written for another; qFatal ends
        // the run because nothing can be tested without the file.
        const QString path = m_dir.filePath(QStringLiteral("c%1.cur").arg(++m_serial));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QByteArray validFile() const
    {
        const std::vector<QRgb> pal { kBlack, kWhite, kRed, kBlue };
        // One 13 × 7 entry at 8 bpp with hot spot (3, 5), the base that the damage rows patch.
        return cursorFile({ { 13, 7, 3, 5, dib(testPicture(13, 7, pal), 8, pal) } });
    }

private slots:
    void decodesEveryEncoding_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QImage>("expected");
        QTest::addColumn<QPoint>("hotSpot");

        // Odd widths make every row need padding.
        const std::vector<QRgb> mono { kBlack, kWhite };
        const std::vector<QRgb> four { kBlack, kWhite, kRed, kBlue };
        const QImage m = testPicture(13, 7, mono);
        const QImage c = testPicture(13, 7, four);
        // Half-transparent pixels appear only in the rows whose encoding carries alpha (32 bpp
        // with a channel, PNG); the rest expect on/off transparency from the mask.
        const QImage a = testPicture(13, 7, four, true);
        QTest::addRow("1 bpp") << cursorFile({ { 13, 7, 3, 5, dib(m, 1, mono) } }) << m << QPoint(3, 5);
        QTest::addRow("4 bpp") << cursorFile({ { 13, 7, 0, 0, dib(c, 4, four) } }) << c << QPoint(0, 0);
        QTest::addRow("8 bpp") << cursorFile({ { 13, 7, 12, 6, dib(c, 8, four) } }) << c << QPoint(12, 6);
        QTest::addRow("24 bpp") << cursorFile({ { 13, 7, 3, 5, dib(c, 24, four) } }) << c << QPoint(3, 5);
        QTest::addRow("32 bpp with alpha")
            << cursorFile({ { 13, 7, 3, 5, dib(a, 32, four, Alpha::Channel) } }) << a << QPoint(3, 5);
        QTest::addRow("32 bpp without alpha uses the mask")
            << cursorFile({ { 13, 7, 3, 5, dib(c, 32, four) } }) << c << QPoint(3, 5);
        QTest::addRow("32 x 32 at 32 bpp") << cursorFile(
            { { 32, 32, 9, 1, dib(testPicture(32, 32, four, true), 32, four, Alpha::Channel) } })
                                           << testPicture(32, 32, four, true) << QPoint(9, 1);
        QTest::addRow("png") << cursorFile({ { 13, 7, 3, 5, png(a) } }) << a << QPoint(3, 5);
    }

    void decodesEveryEncoding()
    {
        QFETCH(QByteArray, file);
        QFETCH(QImage, expected);
        QFETCH(QPoint, hotSpot);
        const auto cursor = LoadCursorFile(write(file));
        QVERIFY(cursor);
        QCOMPARE(cursor->hotSpot(), hotSpot);
        QVERIFY(samePixels(pixelsOf(*cursor), expected));
    }

    void inversionPixelsShowOpaque()
    {
        // Mask set over white: the screen would be inverted; shown as white instead of vanishing.
        const std::vector<QRgb> mono { kBlack, kWhite };
        QImage img(8, 1, QImage::Format_ARGB32);
        img.fill(kWhite);
        QByteArray d = dib(img, 1, mono);
        // 52 = 40 header bytes + 8 for two palette entries + 4 for the single colour row (1 byte
        // padded to 4): the start of the only mask row, where 0xFF marks all eight pixels.
        const int maskRow = 40 + 8 + 4;
        d[maskRow] = char(0xFF);
        const auto cursor = LoadCursorFile(write(cursorFile({ { 8, 1, 0, 0, d } })));
        QVERIFY(cursor);
        QCOMPARE(pixelsOf(*cursor).pixel(4, 0), kWhite);
    }

    void picksLargestImageThatFitsAPointer_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("hotSpot");
        const std::vector<QRgb> pal { kBlack, kWhite };
        auto entry = [&](int side, int hot) {
            return Image { side, side, hot, hot, dib(testPicture(side, side, pal), 1, pal) };
        };
        // Of 48, 32 and 16 the 32 is taken, of 16 and 24 the 24 whatever the order, and with only
        // larger entries the first one.
        QTest::addRow("48, 32, 16") << cursorFile({ entry(48, 40), entry(32, 20), entry(16, 10) })
                                    << QSize(32, 32) << QPoint(20, 20);
        QTest::addRow("16, 24") << cursorFile({ entry(16, 10), entry(24, 12) }) << QSize(24, 24)
                                << QPoint(12, 12);
        QTest::addRow("only larger: the first")
            << cursorFile({ entry(64, 50), entry(48, 40) }) << QSize(64, 64) << QPoint(50, 50);
    }

    void picksLargestImageThatFitsAPointer()
    {
        QFETCH(QByteArray, file);
        QFETCH(QSize, size);
        QFETCH(QPoint, hotSpot);
        const auto cursor = LoadCursorFile(write(file));
        QVERIFY(cursor);
        QCOMPARE(cursor->pixmap().size(), size);
        QCOMPARE(cursor->hotSpot(), hotSpot);
    }

    void rejectsDamagedFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        const QByteArray good = validFile();
        // The first image's data follows the 6-byte header and one 16-byte entry; that entry's
        // fields sit at 6 + 4 (hot x), 6 + 6 (hot y), 6 + 8 (length) and 6 + 12 (offset).
        const int dibAt = 6 + 16;
        auto with32 = [&](int at, quint32 v) {
            QByteArray b = good;
            patch32(b, at, v);
            return b;
        };
        auto with16 = [&](int at, quint16 v) {
            QByteArray b = good;
            patch16(b, at, v);
            return b;
        };
        QTest::addRow("empty") << QByteArray();
        QTest::addRow("text") << QByteArray("This is not a cursor at all, just some words.\n");
        // Header fields: reserved at 0, type at 2 (1 marks an icon), count at 4.
        QTest::addRow("icon, not cursor") << with16(2, 1);
        QTest::addRow("reserved field set") << with16(0, 1);
        QTest::addRow("no images") << with16(4, 0);
        QTest::addRow("more images than the file holds") << with16(4, 500);
        QTest::addRow("offset past the end") << with32(6 + 12, quint32(good.size()));
        QTest::addRow("offset into the directory") << with32(6 + 12, 6);
        QTest::addRow("length past the end") << with32(6 + 8, quint32(good.size()));
        QTest::addRow("length 4 GB") << with32(6 + 8, 0xFFFFFFFFu);
        QTest::addRow("zero length") << with32(6 + 8, 0);
        // Header fields from dibAt: size +0, width +4, height +8, planes +12, depth +14,
        // compression +16, colours used +32.
        QTest::addRow("header size 12") << with32(dibAt, 12);
        QTest::addRow("header size huge") << with32(dibAt, 0x7FFFFFFF);
        QTest::addRow("width 0") << with32(dibAt + 4, 0);
        QTest::addRow("width negative") << with32(dibAt + 4, quint32(-13));
        QTest::addRow("width 100000") << with32(dibAt + 4, 100000);
        // Header heights are doubled, so 13 cannot split into colour and mask, 200000 means 100000
        // rows, and 400 means 200 rows that the data does not hold.
        QTest::addRow("height odd") << with32(dibAt + 8, 13);
        QTest::addRow("height negative") << with32(dibAt + 8, quint32(-14));
        QTest::addRow("height 100000") << with32(dibAt + 8, 200000);
        QTest::addRow("height larger than the data") << with32(dibAt + 8, 2 * 200);
        QTest::addRow("two planes") << with16(dibAt + 12, 2);
        QTest::addRow("16 bpp") << with16(dibAt + 14, 16);
        QTest::addRow("0 bpp") << with16(dibAt + 14, 0);
        QTest::addRow("compressed") << with32(dibAt + 16, 1);
        // 257 colours exceed the 256 that an 8-bpp palette can index.
        QTest::addRow("more colours than the depth") << with32(dibAt + 32, 257);
        // x 13 and y 7 each lie one past the 13 × 7 picture.
        QTest::addRow("hot spot right of the picture") << with16(6 + 4, 13);
        QTest::addRow("hot spot below the picture") << with16(6 + 6, 7);

        const std::vector<QRgb> pal { kBlack, kWhite };
        QByteArray brokenPng = png(testPicture(8, 8, pal));
        brokenPng.truncate(brokenPng.size() / 2);
        QTest::addRow("truncated png") << cursorFile({ { 8, 8, 0, 0, brokenPng } });
        // Width 0 in the directory means 256, but the embedded PNG is 300 wide.
        QTest::addRow("png larger than 256")
            << cursorFile({ { 0, 10, 0, 0, png(testPicture(300, 10, pal)) } });
    }

    void rejectsDamagedFiles()
    {
        QFETCH(QByteArray, file);
        QVERIFY(!LoadCursorFile(write(file)));
    }

    void rejectsWhatIsNoFile()
    {
        QVERIFY(!LoadCursorFile(QString()));
        QVERIFY(!LoadCursorFile(m_dir.filePath(QStringLiteral("missing.cur"))));
        // An empty path, a missing file and a folder.
        QVERIFY(!LoadCursorFile(m_dir.path()));
    }

    void rejectsEveryTruncation()
    {
        const QByteArray good = validFile();
        // The whole file must load, or the rejections below would prove nothing; then each prefix,
        // from 0 bytes to one short of the whole, must fail.
        QVERIFY(LoadCursorFile(write(good)));
        const QString path = write(QByteArray());
        for (int n = 0; n < good.size(); ++n) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(good.left(n));
            f.close();
            if (LoadCursorFile(path))
                QFAIL(qPrintable(QStringLiteral("accepted the first %1 bytes").arg(n)));
        }
    }

    void survivesCorruptedBytes()
    {
        const std::vector<QRgb> pal { kBlack, kWhite, kRed, kBlue };
        const QByteArray good = cursorFile({
            { 13, 7, 3, 5, dib(testPicture(13, 7, pal), 4, pal) },
            { 9, 9, 1, 1, dib(testPicture(9, 9, pal, true), 32, pal, Alpha::Channel) },
        });
        // A fixed seed makes every run corrupt the same bytes, so a failure can be reproduced.
        QRandomGenerator gen(20240611);
        const QString path = write(QByteArray());
        for (int round = 0; round < 3000; ++round) {
            QByteArray bad = good;
            // 1 to 4 bytes per round get random values. The result may still be a valid file, so
            // only what is accepted is checked: at most 256 pixels each way and a hot spot left of
            // the right edge.
            const int flips = 1 + int(gen.bounded(4));
            for (int i = 0; i < flips; ++i)
                bad[int(gen.bounded(quint32(bad.size())))] = char(gen.bounded(256));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bad);
            f.close();
            const auto cursor = LoadCursorFile(path);
            if (cursor) {
                QVERIFY(cursor->pixmap().width() <= 256 && cursor->pixmap().height() <= 256);
                QVERIFY(cursor->hotSpot().x() < cursor->pixmap().width());
            }
        }
    }
};

QTEST_MAIN(TestCursorFile)
#include "TestCursorFile.moc"
