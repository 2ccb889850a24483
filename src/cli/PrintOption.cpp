/*
 * Prepares the --print option for QCommandLineParser, whose options either always or never take a
 * value. It then resolves the option's value to a queue, checked against PrintQueue's list of
 * printers.
 */
#include "cli/PrintOption.h"

#include "core/PrintQueue.h"

namespace PrintOption {

QStringList withOptionalValue(const QStringList& args)
{
    QStringList out;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        const bool bare = arg == QLatin1String("--print") || arg == QLatin1String("-print");
        // For example, [--print, --force] becomes [--print=, --force], while [--print, hp] stays
        // as it is and hp is read as the value. "--print=x" is not bare and passes through
        // unchanged.
        if (bare && (i + 1 == args.size() || args.at(i + 1).startsWith(QLatin1Char('-'))))
            out << QStringLiteral("--print=");
        else
            out << arg;
    }
    return out;
}

QString queue(const QString& value, QString* error)
{
    const QStringList names = PrintQueue::names();
    // The list of printers, appended to the errors below so the user sees which names exist.
    const QString listed = QStringLiteral("; the printers are %1").arg(names.join(QStringLiteral(", ")));
    if (names.isEmpty()) {
        *error = QStringLiteral("cannot print: no printer is set up");
        return {};
    }
    if (value.isEmpty()) {
        const QString name = PrintQueue::defaultName();
        // An empty value with no default printer returns empty, with the error set.
        if (name.isEmpty())
            *error = QStringLiteral("cannot print: there is no default printer; name one with --print QUEUE")
                + listed;
        return name;
    }
    // An exact match with a listed name, letter case included.
    if (!names.contains(value)) {
        *error = QStringLiteral("cannot print: there is no printer named \"%1\"").arg(value) + listed;
        return {};
    }
    return value;
}

} // namespace PrintOption
