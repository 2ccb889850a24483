#pragma once

#include <QFont>
#include <QRect>

// The windows are laid out in pixels at 96 dots per inch (15 twips a pixel). Their fonts
// are sized at that density too, so captions keep fitting their boxes whatever the
// screen's own dpi; desktop scaling then scales layout and text alike.
inline QFont DesignFont(double points, bool bold = true)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(qRound(points * 96.0 / 72.0));
    f.setBold(bold);
    return f;
}

// A rectangle given in twips, as the layouts are designed.
inline QRect Twips(int left, int top, int width, int height)
{
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

// The windows' own font: 9 pt bold.
inline QFont FormFont()
{
    return DesignFont(9);
}

// Pixel sizes of the two design fonts: 9 pt and 11.25 pt at 96 dpi.
inline constexpr int kFormFontPixels = 12;
inline constexpr int kButtonFontPixels = 15;
