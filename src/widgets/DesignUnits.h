#pragma once

#include <QFont>
#include <QRect>

#include <cmath>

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

inline constexpr int kTwipsPerPixel = 15;

// A length in twips, as the layouts are designed, to the nearest pixel.
inline int PixelsFromTwips(int twips)
{
    return int(std::lround(double(twips) / kTwipsPerPixel));
}

// A length in pixels as twips.
inline int TwipsFromPixels(int pixels)
{
    return pixels * kTwipsPerPixel;
}

// A rectangle given in twips, in pixels.
inline QRect Twips(int left, int top, int width, int height)
{
    return QRect(PixelsFromTwips(left), PixelsFromTwips(top), PixelsFromTwips(width), PixelsFromTwips(height));
}

// The windows' own font: 9 pt bold.
inline QFont FormFont()
{
    return DesignFont(9);
}

// Pixel sizes of the two design fonts: 9 pt and 11.25 pt at 96 dpi.
inline constexpr int kFormFontPixels = 12;
inline constexpr int kButtonFontPixels = 15;
