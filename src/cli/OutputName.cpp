#include "cli/OutputName.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {
// Past this (in UTF-16 units) a name would near the file system's limit of 255 bytes.
constexpr int kMaxNameLength = 80;

bool IsMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}
} // namespace

QString NoticeFileName(int row, const QString& employeeName, const QString& extension, int lastRow)
{
    QString reduced;
    // By code points: letters beyond 16 bits are letters too, and a vowel sign or an
    // accent belongs to its letter.
    for (const uint code : employeeName.normalized(QString::NormalizationForm_C).toUcs4()) {
        const char32_t c = code;
        const bool afterLetter = !reduced.isEmpty() && !reduced.endsWith(QLatin1Char('-'));
        if (QChar::isLetterOrNumber(c) || (IsMark(c) && afterLetter))
            reduced += QString::fromUcs4(&c, 1);
        else if ((QChar::isSpace(c) || c == U'-') && !reduced.endsWith(QLatin1Char('-')))
            reduced += QLatin1Char('-');
    }
    // Hyphens only join words: none at either end.
    while (reduced.startsWith(QLatin1Char('-')))
        reduced.remove(0, 1);
    if (reduced.size() > kMaxNameLength) {
        // Cut between letters as a reader sees them, never inside one.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, reduced);
        graphemes.setPosition(kMaxNameLength);
        if (!graphemes.isAtBoundary())
            graphemes.toPreviousBoundary();
        reduced.truncate(std::max<qsizetype>(0, graphemes.position()));
    }
    while (reduced.endsWith(QLatin1Char('-')))
        reduced.chop(1);

    const int width = std::max(3, int(QString::number(std::max(row, lastRow)).size()));
    QString name = QStringLiteral("%1").arg(row, width, 10, QLatin1Char('0'));
    if (!reduced.isEmpty())
        name += QLatin1Char('-') + reduced;
    return name + QLatin1Char('.') + extension;
}
