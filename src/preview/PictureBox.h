#pragma once

#include <QImage>
#include <QWidget>

// A picture box: shows an assigned picture and keeps what is painted on it.
//
// Border model of the preview: no box has a border, so inner and outer sizes are equal.
// A box holding an assigned picture frames it with one pixel of background on each side,
// so its automatic size is the picture plus two pixels each way. The box that keeps the
// unzoomed picture therefore measures the picture plus two, the viewer's unzoomed size
// (that inner size less two) is the picture's own size, and at zoom 1.0 the painted
// picture fills the display box exactly: neither cropped nor stretched.
class PictureBox : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPictureMargin = 1;

    explicit PictureBox(QWidget* parent = nullptr);

    // The assigned picture; assigning one clears what was painted before.
    void setPicture(const QImage& picture);
    void clearPicture();
    const QImage& picture() const { return m_picture; }
    bool hasPicture() const { return !m_picture.isNull(); }

    // With automatic sizing the box fits its assigned picture.
    void setAutoSize(bool on);
    bool autoSize() const { return m_autoSize; }

    void setBackColor(const QColor& colour);
    QColor backColor() const { return m_backColor; }
    QColor foreColor() const { return m_foreColor; }
    void setForeColor(const QColor& colour) { m_foreColor = colour; }

    // Paints `source` (a part of `picture`) stretched into `target` of the box's own
    // drawing; the drawing is kept and shown until the picture is changed.
    void paintPicture(const QImage& picture, const QRect& target, const QRect& source);
    // What has been painted, at the box's size; null when nothing was painted.
    const QImage& image() const { return m_image; }

    QSize innerSize() const { return size(); }

signals:
    void mousePressed(Qt::MouseButton button, float x, float y);
    void mouseMoved(Qt::MouseButtons buttons, float x, float y);
    void mouseReleased(Qt::MouseButton button, float x, float y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fitPicture();

    QImage m_picture;
    QImage m_image;
    bool m_autoSize = false;
    QColor m_backColor = Qt::white;
    QColor m_foreColor = Qt::black;
};
