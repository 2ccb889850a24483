/*
 * Uses system calls to explain what the office's answers leave out: whether an output file exists
 * and holds data, and the errno text for why a path cannot be read or written. Each function
 * returns an empty string when it finds nothing wrong.
 */
#include "office/process/FileCheck.h"

#include "core/FileOps.h"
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

QString emptyFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("the file was not written");
    return info.size() > 0 ? QString() : QStringLiteral("the file is empty");
}

QString writeFailureReason(const QString& path)
{
    // Checks the containing folder rather than the file, since the file may not exist yet.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat st {};
    if (::stat(folder.constData(), &st) != 0)
        return SystemErrorText(errno);
    if (!S_ISDIR(st.st_mode))
        return SystemErrorText(ENOTDIR);
    struct statvfs fs {};
    // When statvfs fails, the read-only and nearly-full checks are skipped and only the access
    // check below runs.
    if (::statvfs(folder.constData(), &fs) == 0) {
        if (fs.f_flag & ST_RDONLY)
            return SystemErrorText(EROFS);
        if (FileOps::NearlyFull(path))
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
    // Tested last, so a missing, folder or unreadable path reports that reason rather than
    // emptiness.
    if (st.st_size == 0)
        return QStringLiteral("The file is empty");
    return {};
}

} // namespace FileCheck
