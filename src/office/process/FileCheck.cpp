#include "office/process/FileCheck.h"

#include "core/SystemError.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vector>

namespace FileCheck {

namespace {

constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr int kHeaderDifatEntries = 109;
// Less than this free on the disk counts as full: a notice needs a few dozen kilobytes.
constexpr unsigned long long kNearlyFull = 1024 * 1024;

quint32 u32(const QByteArray& b, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

} // namespace

QString incompleteCompoundFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray bytes = file.readAll();
    const qint64 size = bytes.size();
    const QString truncated = QStringLiteral("the file is incomplete (%1 bytes were written)").arg(size);
    static const QByteArray magic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (size < 512 || !bytes.startsWith(magic))
        return truncated;
    const int shift = quint8(bytes[0x1E]) | quint8(bytes[0x1F]) << 8;
    if (shift != 9 && shift != 12)
        return truncated;
    const qint64 sector = qint64(1) << shift;
    const qint64 perSector = sector / 4;
    auto inFile = [&](quint32 s) { return s < kEndOfChain && (qint64(s) + 2) * sector <= size; };
    auto at = [&](quint32 s) { return (qint64(s) + 1) * sector; };

    // The allocation table: its sectors are listed in the header, the rest in a chain.
    std::vector<quint32> fatSectors;
    const quint32 fatCount = u32(bytes, 0x2C);
    for (int i = 0; i < kHeaderDifatEntries && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(u32(bytes, 0x4C + 4 * i));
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
    for (qint64 e = 0; e + 128 <= directory.size(); e += 128) {
        const int type = quint8(directory[e + 0x42]);
        if (type != 2 && type != 5)
            continue;
        const int nameBytes = std::min(64, int(quint8(directory[e + 0x40]) | quint8(directory[e + 0x41]) << 8));
        const QString name = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(directory.constData() + e), std::max(0, nameBytes / 2 - 1));
        const quint32 streamSize = u32(directory, e + 0x78);
        if (type == 2 && name == QLatin1String("WordDocument"))
            wordStream = streamSize > 0;
        if (streamSize == 0 || (type == 2 && streamSize < miniCutoff))
            continue;
        if (qint64(chain(u32(directory, e + 0x74)).size()) * sector < streamSize)
            return truncated;
    }
    if (!wordStream)
        return truncated;
    return {};
}

QString emptyFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("the file was not written");
    return info.size() > 0 ? QString() : QStringLiteral("the file is empty");
}

QString writeFailureReason(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat st {};
    if (::stat(folder.constData(), &st) != 0)
        return SystemErrorText(errno);
    if (!S_ISDIR(st.st_mode))
        return SystemErrorText(ENOTDIR);
    struct statvfs fs {};
    if (::statvfs(folder.constData(), &fs) == 0) {
        if (fs.f_flag & ST_RDONLY)
            return SystemErrorText(EROFS);
        if ((unsigned long long)fs.f_bavail * fs.f_frsize < kNearlyFull)
            return SystemErrorText(ENOSPC);
    }
    if (::access(folder.constData(), W_OK) != 0)
        return SystemErrorText(errno);
    return {};
}

QString readFailureReason(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return SystemErrorText(errno);
    if (S_ISDIR(st.st_mode))
        return SystemErrorText(EISDIR);
    if (::access(native.constData(), R_OK) != 0)
        return SystemErrorText(errno);
    if (st.st_size == 0)
        return QStringLiteral("The file is empty");
    return {};
}

} // namespace FileCheck
