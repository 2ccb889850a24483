#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QPoint;
class QRect;
class QSize;
class QUrl;
class QWidget;
class SkinFramework;

// Small procedures shared by the windows: placing them on the desktop, the skin, the
// maker's home page.
namespace Desktop {

// Centres `window`, frame included, on the whole primary screen (a window larger than
// the screen gets a negative position). A window whose frame is not known yet is
// centred again when it is.
void CenterForm(QWidget* window);

// Where the frame's top-left corner goes for a frame of that size to be centred.
QPoint centredPosition(const QRect& screen, const QSize& frame);

// On one start in a hundred opens the maker's home page in the desktop's browser.
void MaybeOpenHomePage();

// When "x/o.cjs" lies beside the program: recolours the window and loads the skin.
void ApplySkinIfPresent(QWidget* mainWindow, SkinFramework& skin);

// Gives the window, and its check boxes, option buttons, frames and labels, the
// button-face colour.
void ApplyButtonFaceColors(QWidget* window);

// Test seam: where the home page goes instead of the browser (nullptr restores).
void setUrlOpener(std::function<void(const QUrl&)> opener);

inline constexpr const char* kHomePage = "https://brindlemark.example.com/";

} // namespace Desktop
