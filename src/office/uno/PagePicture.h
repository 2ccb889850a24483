#pragma once

#include <QImage>
#include <QString>

// Draws every page of a PDF file, one below the other, on a white picture.
class PagePicture
{
public:
    // Throws StepError when the file cannot be read or has no page.
    static QImage render(const QString& pdfFile, int dotsPerInch);
};
