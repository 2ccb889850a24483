#pragma once

#include <QFont>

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

// Pixel sizes of the two design fonts: 9 pt and 11.25 pt at 96 dpi.
inline constexpr int kFormFontPixels = 12;
inline constexpr int kButtonFontPixels = 15;
