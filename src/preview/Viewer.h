#pragma once

#include <QtGlobal>

#include <optional>

// The preview's zoom, scroll and drag arithmetic, kept apart from the widgets so that
// every rule is checked without a window. All sizes and positions are pixels.
class Viewer
{
public:
    static constexpr float kZoomStep = 0.25f;
    static constexpr float kMinZoom = 0.25f;
    static constexpr float kMaxZoom = 4.0f;
    // A zoomed picture must stay narrower and lower than these.
    static constexpr int kWidthLimit = 4000;
    static constexpr int kHeightLimit = 9000;

    // The whole number nearest to `v`; an exact half goes to the even neighbour.
    static double nearest(double v);
    // A value stored into a scroll bar or passed as a percentage holds 16 bits; values
    // beyond that range are held at its ends instead of overflowing.
    static qint16 toInt16(double v);

    // Takes the unzoomed size from the inner size of the surface that keeps the picture
    // (which frames the picture with one pixel each side) and starts at factor 1.0.
    void prepare(int keeperInnerWidth, int keeperInnerHeight);

    // The factor one step in (direction 0) or out (any other direction) would give.
    float zoomCandidate(int direction) const;
    // Takes `factor` when it lies within 0.25 to 4.0, both included.
    bool setZoom(float factor);
    // Sizes the picture for the current factor. False when that size reaches the limits:
    // then the factor goes back to 1.0 and the unzoomed size is taken again.
    bool applyZoom();

    // Range and step of one scroll bar for a picture extent against the viewport's.
    struct Scroll
    {
        bool enabled = false;
        qint16 max = 0;
        qint16 step = 0; // pixels per scroll unit; 0 when the bar is off
    };
    static Scroll scrollFor(int pictureOuter, int viewportOuter);
    void setSteps(qint16 hStep, qint16 vStep);

    // The picture's Left (or Top) for a scroll value.
    static int offsetFor(qint16 step, int value);

    // The scroll value after the mouse wheel turned by `angleDelta` (eighths of a degree,
    // 120 a notch, positive towards the top or left): kWheelPixels a notch, at least one
    // step for any turn, held within 0 to `max`. Unchanged while the bar is off (step 0).
    static constexpr int kWheelPixels = 60;
    static int wheelValue(int value, int max, qint16 step, int angleDelta);

    // Remembers where the mouse was pressed inside the picture.
    void press(float x, float y);
    // The picture's new Left (or Top) while dragging with the mouse at `mouse` (inside
    // the picture), held so that the picture never leaves a gap at the top left and
    // stops where its far edge meets the viewport's inner edge.
    static float dragTo(float position, float pressedAt, float mouse, int viewportInner, int pictureOuter);
    float dragLeft(float left, float x, int viewportInnerWidth, int pictureOuterWidth) const;
    float dragTop(float top, float y, int viewportInnerHeight, int pictureOuterHeight) const;

    // After a release: how far along (0..100) the picture stands. Nothing when the
    // picture and the viewport are equally large, which leaves no way to go.
    static std::optional<qint16> releasePercent(int position, int pictureOuter, int viewportOuter);
    // The scroll value for a percentage; nothing for a percentage below 0 or above 100.
    static std::optional<int> valueForPercent(qint16 percent, int max);

    float zoom() const { return mZoom; }
    qint32 origWidth() const { return mOrigWidth; }
    qint32 origHeight() const { return mOrigHeight; }
    qint32 curWidth() const { return mCurWidth; }
    qint32 curHeight() const { return mCurHeight; }
    qint16 hStep() const { return mHStep; }
    qint16 vStep() const { return mVStep; }
    float dragX() const { return mDragX; }
    float dragY() const { return mDragY; }

private:
    void takeOriginalSize();

    float mZoom = 1.0f;
    int mKeeperWidth = 0;
    int mKeeperHeight = 0;
    qint32 mOrigWidth = 0;
    qint32 mOrigHeight = 0;
    qint32 mCurWidth = 0;
    qint32 mCurHeight = 0;
    qint16 mHStep = 0;
    qint16 mVStep = 0;
    float mDragX = 0;
    float mDragY = 0;
};
