#include "widgets/SkinFramework.h"

#include <QFile>
#include <QWidget>

SkinFramework::SkinFramework(QObject* parent)
    : QObject(parent)
{
}

bool SkinFramework::LoadSkin(const QString& path, const QString& iniFileName)
{
    Q_UNUSED(iniFileName);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    m_styleSheet = QString::fromUtf8(f.readAll());
    return true;
}

void SkinFramework::ApplyWindow(QWidget* window)
{
    // Bit 0 of the options asks for the skin to reach the window's children too; a
    // Qt style sheet set on the window always does.
    if (window)
        window->setStyleSheet(m_styleSheet);
}
