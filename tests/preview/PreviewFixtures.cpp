/*
 * Supplies the shared inputs of the preview tests: a synthetic picture built pixel by pixel, that
 * picture saved to disk for the forms' load calls, and mouse events delivered synchronously to one
 * widget, so a test can check the outcome right after each call.
 */
#include "PreviewFixtures.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

QImage TestPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            QRgb c;
            // Edges are tested before the quarters, so the last column and row stay magenta across
            // every quarter.
            if (x == width - 1 || y == height - 1)
                c = qRgb(255, 0, 255);
            else if (y < height / 2)
                c = x < width / 2 ? qRgb(255, 0, 0) : qRgb(0, 255, 0);
            else
                c = x < width / 2 ? qRgb(0, 0, 255) : qRgb(255, 255, 0);
            line[x] = c;
        }
    }
    return image;
}

QString SavePicture(const QString& dir, const QString& name, const QImage& picture)
{
    const QString path = dir + QLatin1Char('/') + name;
    if (!picture.save(path))
        qFatal("Cannot write the test picture %s", qPrintable(path));
    return path;
}

void SendMouse(QWidget* widget, int type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // The global position is mapped from the widget, so handlers reading either coordinate see the
    // same point.
    QMouseEvent event(QEvent::Type(type), QPointF(local), QPointF(widget->mapToGlobal(local)), button,
        buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
