/*
 * Runs the save dialog for a CommonDialog, or answers from a queue of test file names instead. The
 * queue is one static deque shared by all dialogs: setNextFileName appends to it, ShowSave takes
 * the oldest name into FileName, and clearNextFileNames empties it.
 */
#include "widgets/CommonDialog.h"

#include <QFileDialog>
#include <QStringList>

#include <deque>

namespace {
std::deque<QString>& nextFileNames()
{
    static std::deque<QString> names;
    return names;
}
} // namespace

void CommonDialog::setNextFileName(const QString& fileName)
{
    nextFileNames().push_back(fileName);
}

void CommonDialog::clearNextFileNames()
{
    nextFileNames().clear();
}

QString CommonDialog::qtFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Reads the description and the patterns in pairs, and drops a last description that has no
    // patterns. Example: "Word Files|*.doc;*.dot" gives "Word Files (*.doc *.dot)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts.at(i).trimmed();
        QString patterns = parts.at(i + 1).trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the parentheses; a description that already
        // shows them is taken as it stands.
        if (description.contains(QLatin1Char('(') + patterns + QLatin1Char(')')))
            out << description;
        else
            out << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    return out.join(QStringLiteral(";;"));
}

void CommonDialog::ShowSave()
{
    // A queued name, empty or not, is used in place of the dialog.
    if (!nextFileNames().empty()) {
        FileName = nextFileNames().front();
        nextFileNames().pop_front();
        return;
    }
    FileName = QFileDialog::getSaveFileName(
        m_owner, DialogTitle, FileName, qtFilter(Filter), nullptr, QFileDialog::DontConfirmOverwrite);
}
