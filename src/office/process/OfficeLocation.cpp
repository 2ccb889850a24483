/*
 * Returns the first candidate folder holding an executable soffice.bin and a fundamentalrc:
 * UNO_PATH, then the distribution's folder, then folders under /opt. A set UNO_PATH is final, so a
 * wrong value throws instead of falling back.
 */
#include "office/process/OfficeLocation.h"

#include "core/StepError.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

bool holdsOffice(const QString& folder)
{
    const QFileInfo bin(folder + QStringLiteral("/soffice.bin"));
    return bin.isFile() && bin.isExecutable() && QFileInfo::exists(folder + QStringLiteral("/fundamentalrc"));
}

} // namespace

QString OfficeLocation::programFolder()
{
    const QString unoPath = qEnvironmentVariable("UNO_PATH");
    if (!unoPath.isEmpty()) {
        const QString folder = QDir::cleanPath(unoPath);
        if (holdsOffice(folder))
            return folder;
        // No fallback here, so a wrong UNO_PATH never silently selects another installation.
        throw StepError(QStringLiteral("No office found in %1 (UNO_PATH)").arg(folder));
    }
    const QString distribution = QStringLiteral("/usr/lib/libreoffice/program");
    if (holdsOffice(distribution))
        return distribution;
    QStringList names = QDir(QStringLiteral("/opt")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator collator;
    collator.setNumericMode(true);
    // Reversed numeric collation sorts names in descending order, for example "office10" before
    // "office9", so the highest-numbered installation is tried first.
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return collator(b, a); });
    for (const QString& name : names) {
        const QString folder = QStringLiteral("/opt/%1/program").arg(name);
        if (holdsOffice(folder))
            return folder;
    }
    throw StepError(QStringLiteral("No LibreOffice installation found"));
}
