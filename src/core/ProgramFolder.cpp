/*
 * Returns the executable's folder with trailing slashes stripped, keeping a lone "/".
 */
#include "core/ProgramFolder.h"

#include <QCoreApplication>

QString ProgramFolder()
{
    QString dir = QCoreApplication::applicationDirPath();
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}
