/*
 * A widget that shows either an assigned picture framed by a one-pixel margin or a kept drawing
 * made with paintPicture. It passes mouse presses, moves and releases on as signals with float
 * coordinates. Assigning or clearing a picture drops the kept drawing, so paintEvent falls back to
 * the assigned picture. With auto-size on, the box sizes itself to the picture plus twice the
 * margin.
 */
#include "preview/PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

PictureBox::PictureBox(QWidget* parent)
    : QWidget(parent)
{
    setProperty("pictureBox", true);
    // Every paint fills the exposed area with the background before drawing, so Qt need not erase
    // it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::setPicture(const QImage& picture)
{
    m_picture = picture;
    m_image = QImage();
    // Resizes only when auto-size is on: an 800x1000 picture makes the box 802x1002.
    fitPicture();
    update();
}

void PictureBox::clearPicture()
{
    m_picture = QImage();
    m_image = QImage();
    update();
}

void PictureBox::setAutoSize(bool on)
{
    m_autoSize = on;
    fitPicture();
}

void PictureBox::fitPicture()
{
    if (m_autoSize && hasPicture())
        resize(m_picture.size() + QSize(2 * kPictureMargin, 2 * kPictureMargin));
}

void PictureBox::setBackColor(const QColor& colour)
{
    m_backColor = colour;
    update();
}

void PictureBox::paintPicture(const QImage& picture, const QRect& target, const QRect& source)
{
    if (picture.isNull() || target.isEmpty() || source.isEmpty())
        return;
    // Smooth scaling: averaging when shrinking keeps the notice's text readable.
    const QImage part = source == picture.rect() ? picture : picture.copy(source);
    const QImage scaled = part.size() == target.size()
        ? part
        : part.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The first paint that covers the whole box with an opaque picture becomes the kept drawing
    // directly. Partial or later paints draw onto a kept image of the box's size. That image is
    // recreated and filled with the background whenever the box's size no longer matches it.
    if (m_image.isNull() && target == rect() && !scaled.hasAlphaChannel()) {
        m_image = scaled.convertToFormat(QImage::Format_RGB32);
    } else {
        if (m_image.size() != size()) {
            m_image = QImage(size(), QImage::Format_RGB32);
            m_image.fill(m_backColor);
        }
        QPainter p(&m_image);
        p.drawImage(target.topLeft(), scaled);
    }
    update();
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRect area = event->rect();
    p.fillRect(area, m_backColor);
    if (!m_image.isNull())
        p.drawImage(area.topLeft(), m_image, area);
    else if (hasPicture())
        p.drawImage(QPoint(kPictureMargin, kPictureMargin), m_picture);
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    emit mousePressed(event->button(), float(at.x()), float(at.y()));
}

void PictureBox::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    emit mouseMoved(event->buttons(), float(at.x()), float(at.y()));
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    emit mouseReleased(event->button(), float(at.x()), float(at.y()));
}
