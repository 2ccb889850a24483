#pragma once

#include <QImage>

namespace Word {

// Where CopyAsPicture leaves the document's picture for the capture to take, in place of
// the system clipboard: the user's clipboard is never touched (and a platform that
// refuses the clipboard, such as a Wayland session without a seat, loses no picture).
// One picture at a time for the whole program; safe from any thread.
class PictureHandOver
{
public:
    static void put(QImage picture);
    // The picture put last; the hand-over is empty afterwards (a null image when empty).
    static QImage take();
    static void clear() { take(); }
};

} // namespace Word
