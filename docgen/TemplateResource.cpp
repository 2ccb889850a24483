/*
 * Reads the template compiled in as a Qt resource in one piece, and rejects both a resource that
 * cannot be opened and one with no bytes.
 */
#include "TemplateResource.h"

#include "ReportingProcedure.h"

#include <QFile>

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
