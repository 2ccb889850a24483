/*
 * Places windows centred on the primary screen, paints windows and their children in the
 * application's button-face colour, applies a skin when its file exists, and now and then opens
 * the home page. CenterForm centres by the frame's size. When the window has no frame yet, it
 * leaves a CentreWhenFramed filter on the window. That filter calls CenterForm again on the first
 * event after the frame appears, then deletes itself. The home page goes to the opener set by
 * setUrlOpener, or to the desktop's browser when none is set.
 */
#include "widgets/WindowProcedures.h"

#include "core/Clock.h"
#include "core/ProgramFolder.h"
#include "widgets/SkinFramework.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <cmath>

namespace Desktop {

namespace {

std::function<void(const QUrl&)>& urlOpener()
{
    // This is empty until setUrlOpener is called; the function-local static is built on first use.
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
    // A child widget does not fill its background by default, so without auto-fill the palette
    // change would not show.
    w->setAutoFillBackground(true);
}

// Recolours the window and every child of the listed kinds. `pictureBoxes` adds
// picture boxes (labels that carry no text, only a picture) to the kinds.
void recolour(QWidget* window, bool pictureBoxes)
{
    const QColor colour = buttonFace();
    paintBackground(window, colour);
    // findChildren searches recursively, so widgets inside group boxes are recoloured too.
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

// Centres its window again once the window system has put a frame around it; until
// then only the inner size was known.
class CentreWhenFramed : public QObject
{
public:
    explicit CentreWhenFramed(QWidget* window) : QObject(window), m_window(window)
    {
        // CenterForm looks for this name among the window's direct children, so it never installs
        // a second filter.
        setObjectName(QStringLiteral("centreWhenFramed"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The frame arrives with the platform window, without an event of its own.
        if (watched == m_window && event->type() != QEvent::DeferredDelete
            && m_window->frameGeometry() != m_window->geometry()) {
            // The filter is removed and its deletion deferred before CenterForm runs; that call
            // then sees a frame and installs nothing new.
            m_window->removeEventFilter(this);
            deleteLater();
            CenterForm(m_window);
        }
        return false;
    }

private:
    QWidget* m_window;
};

QPoint centredPosition(const QRect& screen, const QSize& frame)
{
    // For a 1920 x 1080 screen at the origin and a 536 x 582 frame, x = 1384 / 2 = 692 and y = 498
    // / 2 = 249; an odd difference loses half a pixel to integer division.
    return QPoint(screen.x() + (screen.width() - frame.width()) / 2, screen.y() + (screen.height() - frame.height()) / 2);
}

void CenterForm(QWidget* window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !window)
        return;
    const QRect f = window->frameGeometry();
    // This uses the screen's full geometry, not its available area; move places the frame's
    // top-left corner.
    window->move(centredPosition(screen->geometry(), f.size()));
    // A frameless window never gains a frame, so it gets no filter.
    if (window->frameGeometry() == window->geometry() && !(window->windowFlags() & Qt::FramelessWindowHint)
        && !window->findChild<QObject*>(QStringLiteral("centreWhenFramed"), Qt::FindDirectChildrenOnly))
        new CentreWhenFramed(window);
}

void MaybeOpenHomePage()
{
    // If Random::next gives 0.065, then floor(6.5) + 1 = 7 and the page opens; if it gives 0.5,
    // the result is 51 and nothing happens.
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
    // This sets bit 0 and keeps the other bits, so options 4 become 5.
    skin.setApplyOptions(options | 1);
    skin.setApplyFrameSkin(true);
    skin.setApplyMetrics(true);
    skin.ApplyWindow(mainWindow);
}

void ApplyButtonFaceColors(QWidget* window)
{
    recolour(window, false);
}

} // namespace Desktop
