#include "office/process/FileCheck.h"

#include "core/FormatCheck.h"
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

// Less than this free on the disk counts as full: a notice needs a few dozen kilobytes.
constexpr unsigned long long kNearlyFull = 1024 * 1024;

} // namespace

QString incompleteCompoundFile(const QString& path)
{
    return FormatCheck::incompleteCompoundFile(path);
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
