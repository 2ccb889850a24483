/*
 * Finds and reads the template a notice is made from. A non-empty chosen path is used first;
 * otherwise the first user-template name that stands in the configuration folder is used;
 * otherwise the resource built into the program is read. Every read failure becomes a StepError
 * that names the file and the reason, so the caller reports it instead of falling back to another
 * template.
 */
#include "docgen/TemplateResource.h"

#include "core/StepError.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QByteArray ReadTemplateResource()
{
    QFile file { QLatin1String(kTemplateResource) };
    if (!file.open(QIODevice::ReadOnly))
        throw StepError(QStringLiteral("The notice template is missing from the program"));
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        throw StepError(QStringLiteral("The notice template in the program is empty"));
    return bytes;
}

QString UserTemplateFile()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return {};
    for (const char* name : kUserTemplateNames) {
        const QString path = config + QStringLiteral("/brindlemark/") + QLatin1String(name);
        // Whatever stands there is meant as the template: a folder or a broken link is
        // reported, not passed over for the next name.
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
            return path;
    }
    return {};
}

NoticeTemplate ReadNoticeTemplate(const QString& chosen)
{
    // An explicit choice skips the configuration lookup, so a chosen path that does not exist
    // fails when it is opened rather than falling back.
    const QString user = chosen.isEmpty() ? UserTemplateFile() : chosen;
    if (user.isEmpty())
        return { ReadTemplateResource(), QString(), QStringLiteral("dot") };

    const QFileInfo info(user);
    if (info.isDir())
        throw StepError(QStringLiteral("Cannot read the template %1: it is a folder").arg(user));
    QFile file(user);
    if (!file.open(QIODevice::ReadOnly))
        throw StepError(QStringLiteral("Cannot read the template %1: %2").arg(user, file.errorString()));
    const QByteArray bytes = file.readAll();
    // Open can succeed and readAll still stop on a read error, so the error is checked after
    // reading; a short read would otherwise pass as a smaller template.
    if (file.error() != QFileDevice::NoError)
        throw StepError(QStringLiteral("Cannot read the template %1: %2").arg(user, file.errorString()));
    if (bytes.isEmpty())
        throw StepError(QStringLiteral("Cannot use the template %1: the file is empty").arg(user));
    return { bytes, user, info.suffix().toLower() };
}
