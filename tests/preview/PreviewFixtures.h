#pragma once

#include <QImage>
#include <QString>

class QWidget;

// A notice stand-in: four solid quarters (red, green, blue, yellow) with a magenta
// last column and last row, so crops and stretches show.
QImage TestPicture(int width, int height);

// Saves `picture` as `dir`/`name` and returns the path.
QString SavePicture(const QString& dir, const QString& name, const QImage& picture);

// Sends a mouse event at `local` (widget coordinates) straight to `widget`.
void SendMouse(QWidget* widget, int type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons);
