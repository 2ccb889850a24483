/*
 * Window helpers: centring a window on the primary screen, a random draw that may open the home
 * page, and applying a skin and button-face colours. Links open through a hook that setUrlOpener
 * replaces; when it is empty the desktop's default handler is used. The skin step runs only when
 * its file is in the program folder.
 */
#include "Main.h"

#include "Clock.h"
#include "SkinFramework.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <cmath>

namespace Main {

namespace {

std::function<void(const QUrl&)>& urlOpener()
{
    // Empty until setUrlOpener stores a callable; being a function-local static, it exists from
    // first use.
    static std::function<void(const QUrl&)> opener;
    return opener;
}

QColor buttonFace()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
}

void paintBackground(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Recolours the window and every child of the listed kinds. `pictureBoxes` adds
// picture boxes (labels that carry no text, only a picture) to the kinds.
void recolour(QWidget* window, bool pictureBoxes)
{
    const QColor colour = buttonFace();
    paintBackground(window, colour);
    // findChildren searches recursively, so controls inside group boxes are recoloured too.
    const auto children = window->findChildren<QWidget*>();
    for (QWidget* w : children) {
        const bool kind = qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)
            || qobject_cast<QGroupBox*>(w) || qobject_cast<QLabel*>(w)
            || (pictureBoxes && w->property("pictureBox").toBool());
        if (kind)
            paintBackground(w, colour);
    }
}

} // namespace

void setUrlOpener(std::function<void(const QUrl&)> opener)
{
    urlOpener() = std::move(opener);
}

void CenterForm(QWidget* window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !window)
        return;
    const QRect s = screen->geometry();
    const QRect f = window->frameGeometry();
    // Centres the whole frame, title bar included, on the primary screen's full area: a 600×700
    // frame on a 1920×1080 screen at 0,0 moves to 660,190.
    window->move(s.x() + (s.width() - f.width()) / 2, s.y() + (s.height() - f.height()) / 2);
}

void MaybeOpenHomePage()
{
    // A draw of 0.06 gives floor(6.0)+1 = 7 and opens the page; any other n returns.
    const int n = int(std::floor(Random::next() * 100.0)) + 1;
    if (n != 7)
        return;
    const QUrl url(QString::fromLatin1(kHomePage));
    if (urlOpener())
        urlOpener()(url);
    else
        QDesktopServices::openUrl(url); // started, not waited for; outcome ignored
}

void ApplySkinIfPresent(QWidget* mainWindow, SkinFramework& skin)
{
    const QString path = ProgramFolder() + QStringLiteral("/x/o.cjs");
    if (!QFileInfo(path).isFile())
        return;
    recolour(mainWindow, true);
    skin.LoadSkin(path, QString());
    const int options = skin.ApplyOptions();
    // Keeps the options already set and adds the lowest bit.
    skin.setApplyOptions(options | 1);
    skin.setApplyFrameSkin(true);
    skin.setApplyMetrics(true);
    skin.ApplyWindow(mainWindow);
}

void ApplyButtonFaceColors(QWidget* window)
{
    recolour(window, false);
}

} // namespace Main
