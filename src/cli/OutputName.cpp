#include "cli/OutputName.h"

namespace {
// Past this a name would near the file system's limit of 255 bytes.
constexpr int kMaxNameLength = 80;
} // namespace

QString NoticeFileName(int row, const QString& employeeName, const QString& extension)
{
    QString reduced;
    for (const QChar c : employeeName.normalized(QString::NormalizationForm_C)) {
        if (c.isLetterOrNumber())
            reduced += c;
        else if ((c.isSpace() || c == QLatin1Char('-')) && !reduced.endsWith(QLatin1Char('-')))
            reduced += QLatin1Char('-');
    }
    // Hyphens only join words: none at either end.
    while (reduced.startsWith(QLatin1Char('-')))
        reduced.remove(0, 1);
    reduced.truncate(kMaxNameLength);
    if (!reduced.isEmpty() && reduced.back().isHighSurrogate())
        reduced.chop(1);
    while (reduced.endsWith(QLatin1Char('-')))
        reduced.chop(1);

    QString name = QStringLiteral("%1").arg(row, 3, 10, QLatin1Char('0'));
    if (!reduced.isEmpty())
        name += QLatin1Char('-') + reduced;
    return name + QLatin1Char('.') + extension;
}
