// Draws the program icon at every size the program carries:
//   make-icon <output folder>
// writes brindlemark-32.png, -48.png, -128.png and -256.png there.
//
// A white page behind a large blue W, a red warning triangle in the lower right corner.
// Everything is drawn on a 256-unit grid and scaled; thin details get at least one
// device pixel so the small sizes stay crisp.

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cstdio>

namespace {

const QColor kPageEdge(0x8a, 0x96, 0xa6);
const QColor kPageTop(0xff, 0xff, 0xff);
const QColor kPageBottom(0xee, 0xf2, 0xf7);
const QColor kTextLine(0xc5, 0xce, 0xda);
const QColor kBlueTop(0x35, 0x82, 0xe8);
const QColor kBlueBottom(0x15, 0x48, 0xa8);
const QColor kBlueEdge(0x0e, 0x35, 0x80);
const QColor kRedTop(0xf0, 0x4a, 0x3a);
const QColor kRedBottom(0xc2, 0x1d, 0x12);
const QColor kRedEdge(0x8e, 0x12, 0x0a);

// The page, with its top right corner folded over.
QPainterPath pageOutline(const QRectF& r, qreal fold)
{
    QPainterPath p;
    p.moveTo(r.left(), r.top());
    p.lineTo(r.right() - fold, r.top());
    p.lineTo(r.right(), r.top() + fold);
    p.lineTo(r.right(), r.bottom());
    p.lineTo(r.left(), r.bottom());
    p.closeSubpath();
    return p;
}

// A bold W from four slanted strokes of equal horizontal thickness, flat at the top and
// at both lower points, filling `box`.
QPainterPath letterW(const QRectF& box)
{
    const qreal stroke = 34, slant = 42, width = 4 * slant + stroke;
    const qreal height = 120;
    auto bar = [&](qreal topX, qreal bottomX) {
        QPainterPath p;
        p.moveTo(topX - stroke / 2, 0);
        p.lineTo(topX + stroke / 2, 0);
        p.lineTo(bottomX + stroke / 2, height);
        p.lineTo(bottomX - stroke / 2, height);
        p.closeSubpath();
        return p;
    };
    const qreal x0 = stroke / 2;
    QPainterPath w = bar(x0, x0 + slant)
                         .united(bar(x0 + 2 * slant, x0 + slant))
                         .united(bar(x0 + 2 * slant, x0 + 3 * slant))
                         .united(bar(x0 + 4 * slant, x0 + 3 * slant))
                         .simplified();
    QTransform t;
    t.translate(box.left(), box.top());
    t.scale(box.width() / width, box.height() / height);
    return t.map(w);
}

QPainterPath triangle(QPointF apex, qreal side)
{
    const qreal h = side * 0.8660254;
    QPainterPath p;
    p.moveTo(apex);
    p.lineTo(apex.x() + side / 2, apex.y() + h);
    p.lineTo(apex.x() - side / 2, apex.y() + h);
    p.closeSubpath();
    return p;
}

// The outline of `path` grown by `by` units on every side, with round corners.
QPainterPath grown(const QPainterPath& path, qreal by)
{
    QPainterPathStroker s;
    s.setWidth(2 * by);
    s.setJoinStyle(Qt::RoundJoin);
    s.setCapStyle(Qt::RoundCap);
    return s.createStroke(path).united(path).simplified();
}

QImage drawIcon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal unit = 256.0 / size; // grid units per device pixel
    p.scale(1 / unit, 1 / unit);
    const bool detailed = size >= 48;
    auto hairline = [&](qreal units) { return std::max(units, unit); };

    // Page, with a soft shadow on larger sizes.
    const QRectF pageRect(48, 8, 168, 232);
    const QPainterPath page = pageOutline(pageRect, 44);
    if (detailed) {
        for (int i = 4; i >= 1; --i) {
            p.setPen(QPen(QColor(0, 0, 0, 14), i * 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(page.translated(2, 4));
        }
    }
    QLinearGradient paper(pageRect.topLeft(), pageRect.bottomLeft());
    paper.setColorAt(0, kPageTop);
    paper.setColorAt(1, kPageBottom);
    p.setBrush(paper);
    p.setPen(QPen(kPageEdge, hairline(3), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(page);

    // The folded corner.
    QPainterPath fold;
    fold.moveTo(pageRect.right() - 44, pageRect.top());
    fold.lineTo(pageRect.right() - 44, pageRect.top() + 44);
    fold.lineTo(pageRect.right(), pageRect.top() + 44);
    fold.closeSubpath();
    p.setBrush(QColor(0xdd, 0xe3, 0xeb));
    p.setPen(QPen(kPageEdge, hairline(3), Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(fold);

    // Lines of text above and below the letter.
    if (detailed) {
        p.setPen(QPen(kTextLine, hairline(7), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(70, 28), QPointF(158, 28));
        p.drawLine(QPointF(70, 44), QPointF(150, 44));
        for (qreal y : { 194.0, 210.0, 226.0 })
            p.drawLine(QPointF(70, y), QPointF(y < 200 ? 124 : 112, y));
    }

    // The letter, set off from the page by a white rim.
    const QPainterPath w = letterW(QRectF(10, 60, 198, 116));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(grown(w, detailed ? 6 : hairline(6)));
    QLinearGradient ink(QPointF(0, 60), QPointF(0, 176));
    ink.setColorAt(0, kBlueTop);
    ink.setColorAt(1, kBlueBottom);
    p.setBrush(ink);
    p.setPen(QPen(kBlueEdge, hairline(2.5), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(w);

    // Warning triangle with rounded corners, a white rim and a white exclamation mark.
    const QPointF apex(182, 134);
    const qreal side = 108;
    const QPainterPath tri = triangle(apex, side);
    const QPainterPath rounded = grown(tri, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(grown(tri, 9 + (detailed ? 7 : hairline(7))));
    QLinearGradient alarm(QPointF(0, apex.y() - 9), QPointF(0, apex.y() + side * 0.866 + 9));
    alarm.setColorAt(0, kRedTop);
    alarm.setColorAt(1, kRedBottom);
    p.setBrush(alarm);
    p.setPen(QPen(kRedEdge, hairline(2.5)));
    p.drawPath(rounded);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const qreal x = apex.x(), top = apex.y() + 34;
    QPainterPath bar;
    bar.moveTo(x - 7.5, top);
    bar.lineTo(x + 7.5, top);
    bar.lineTo(x + 4, top + 42);
    bar.lineTo(x - 4, top + 42);
    bar.closeSubpath();
    p.drawPath(grown(bar, 2));
    p.drawEllipse(QPointF(x, top + 57), 8.5, 8.5);

    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-icon <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int size : { 32, 48, 128, 256 }) {
        const QString path = QStringLiteral("%1/brindlemark-%2.png").arg(folder).arg(size);
        if (!drawIcon(size).save(path, "PNG")) {
            std::fprintf(stderr, "make-icon: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
