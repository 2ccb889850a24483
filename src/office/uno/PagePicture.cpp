/*
 * Renders every page of a PDF with Poppler at the given resolution and stacks the pages top to
 * bottom into one RGB32 picture. The picture is as wide as the widest page and as tall as all
 * pages together, so narrower pages leave white at the right.
 */
#include "office/uno/PagePicture.h"

#include "core/StepError.h"

#include <QPainter>

#include <poppler-qt6.h>

#include <memory>
#include <vector>

QImage PagePicture::render(const QString& pdfFile, int dotsPerInch)
{
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdfFile);
    if (!document || document->isLocked())
        throw StepError(QStringLiteral("The document's pages could not be read"));
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    document->setRenderHint(Poppler::Document::TextHinting);

    std::vector<QImage> pages;
    int width = 0;
    int height = 0;
    for (int i = 0; i < document->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> page = document->page(i);
        // A page Poppler cannot hand out is skipped, but one it cannot draw fails the whole
        // render.
        if (!page)
            continue;
        QImage image = page->renderToImage(dotsPerInch, dotsPerInch);
        if (image.isNull())
            throw StepError(QStringLiteral("Page %1 could not be drawn").arg(i + 1));
        width = std::max(width, image.width());
        height += image.height();
        pages.push_back(std::move(image));
    }
    if (pages.empty())
        throw StepError(QStringLiteral("The document has no page to draw"));
    // A single page is returned converted, without the white canvas.
    if (pages.size() == 1)
        return pages.front().convertToFormat(QImage::Format_RGB32);

    // For example, pages of 1700x2200 and 1600x2200 give a 1700x4400 picture.
    QImage all(width, height, QImage::Format_RGB32);
    all.fill(Qt::white);
    QPainter painter(&all);
    int y = 0;
    for (const QImage& page : pages) {
        painter.drawImage(0, y, page);
        y += page.height();
    }
    painter.end();
    // The result carries the first page's resolution.
    all.setDotsPerMeterX(pages.front().dotsPerMeterX());
    all.setDotsPerMeterY(pages.front().dotsPerMeterY());
    return all;
}
