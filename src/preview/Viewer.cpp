/*
 * Holds the zoom factor, the unzoomed and current picture size, the scroll steps and the drag
 * anchor, and turns them into widget values by rounding through nearest and toInt16. prepare must
 * run first, since it sets the unzoomed size every zoom multiplies. A zoom goes setZoom, then
 * applyZoom, which may fall back to 1.0. The scroll, wheel and percent helpers are static and use
 * only their arguments.
 */
#include "preview/Viewer.h"

#include <algorithm>
#include <cmath>
#include <limits>

double Viewer::nearest(double v)
{
    const double below = std::floor(v);
    const double fraction = v - below;
    if (fraction > 0.5)
        return below + 1;
    if (fraction < 0.5)
        return below;
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

qint16 Viewer::toInt16(double v)
{
    const double r = nearest(v);
    // A NaN input comes back from nearest as NaN and is stored as 0.
    if (std::isnan(r))
        return 0;
    if (r < std::numeric_limits<qint16>::min())
        return std::numeric_limits<qint16>::min();
    if (r > std::numeric_limits<qint16>::max())
        return std::numeric_limits<qint16>::max();
    return qint16(r);
}

void Viewer::prepare(int keeperInnerWidth, int keeperInnerHeight)
{
    mKeeperWidth = keeperInnerWidth;
    mKeeperHeight = keeperInnerHeight;
    mZoom = 1.0f;
    takeOriginalSize();
}

void Viewer::takeOriginalSize()
{
    // Two pixels come off for the one-pixel frame on each side; a keeper narrower than 2 gives 0,
    // never a negative size.
    mOrigWidth = qMax(0, mKeeperWidth - 2);
    mOrigHeight = qMax(0, mKeeperHeight - 2);
    mCurWidth = mOrigWidth;
    mCurHeight = mOrigHeight;
}

float Viewer::zoomCandidate(int direction) const
{
    return direction != 0 ? mZoom - kZoomStep : mZoom + kZoomStep;
}

bool Viewer::setZoom(float factor)
{
    // A factor out of range leaves the current one unchanged.
    if (factor < kMinZoom || factor > kMaxZoom)
        return false;
    mZoom = factor;
    return true;
}

bool Viewer::applyZoom()
{
    // Factors always multiply the unzoomed size, never the previous one.
    const double width = std::floor(double(mZoom) * double(mOrigWidth));
    const double height = std::floor(double(mZoom) * double(mOrigHeight));
    // For an unzoomed width of 1000 at 4.0 the width is 4000, which is not below the limit, so the
    // zoom is undone.
    if (width < kWidthLimit && height < kHeightLimit) {
        mCurWidth = qint32(width);
        mCurHeight = qint32(height);
        return true;
    }
    mZoom = 1.0f;
    takeOriginalSize();
    return false;
}

Viewer::Scroll Viewer::scrollFor(int pictureOuter, int viewportOuter)
{
    if (pictureOuter <= viewportOuter)
        return {};
    const float d = float(pictureOuter - viewportOuter);
    // A difference of 80 gives max 80 at step 1; one of 1234 gives max 123 at step 10.
    if (d <= 100)
        return { true, toInt16(d), 1 };
    return { true, toInt16(d / 10), 10 };
}

void Viewer::setSteps(qint16 hStep, qint16 vStep)
{
    mHStep = hStep;
    mVStep = vStep;
}

int Viewer::offsetFor(qint16 step, int value)
{
    // Widened so that a very long picture cannot overflow the product.
    return -(int(step) * value);
}

int Viewer::wheelValue(int value, int max, qint16 step, int angleDelta)
{
    if (step <= 0 || angleDelta == 0)
        return value;
    // One notch (120) at step 10 moves 6 units; a turn of 8 at step 10 gives 0.4, which rounds to
    // 0 and is raised to 1.
    const double units = double(angleDelta) * kWheelPixels / 120.0 / step;
    const int moved = std::max(1, int(nearest(std::abs(units))));
    // A positive turn lowers the value, towards the top or left.
    return std::clamp(angleDelta > 0 ? value - moved : value + moved, 0, std::max(0, max));
}

void Viewer::press(float x, float y)
{
    mDragX = x;
    mDragY = y;
}

float Viewer::dragTo(float position, float pressedAt, float mouse, int viewportInner, int pictureOuter)
{
    float p = position - pressedAt + mouse;
    // With an inner viewport of 500 and a picture of 800, Left stays between -300 and 0.
    const float farthest = float(viewportInner - pictureOuter);
    if (p > 0)
        p = 0;
    else if (farthest > p)
        p = farthest;
    return p;
}

float Viewer::dragLeft(float left, float x, int viewportInnerWidth, int pictureOuterWidth) const
{
    return dragTo(left, mDragX, x, viewportInnerWidth, pictureOuterWidth);
}

float Viewer::dragTop(float top, float y, int viewportInnerHeight, int pictureOuterHeight) const
{
    return dragTo(top, mDragY, y, viewportInnerHeight, pictureOuterHeight);
}

std::optional<qint16> Viewer::releasePercent(int position, int pictureOuter, int viewportOuter)
{
    const int range = pictureOuter - viewportOuter;
    // Equal sizes would divide by zero.
    if (range == 0)
        return std::nullopt;
    // Left and Top are zero or negative, hence the absolute value: -150 in a range of 300 gives
    // 50.
    const double percent = nearest(std::abs(double(position)) / double(range) * 100.0);
    return toInt16(percent);
}

std::optional<int> Viewer::valueForPercent(qint16 percent, int max)
{
    if (percent < 0 || percent > 100)
        return std::nullopt;
    // 50 percent of 123 is 61.5, which rounds to 62.
    return int(nearest(double(percent) / 100.0 * double(max)));
}
