/*
 * Writes the command line's text to standard error as UTF-8, flushed at once, with the program's
 * prefix on messages and usage errors.
 */
#include "cli/Output.h"

namespace Output {

void print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void line(const QString& text)
{
    print(stderr, text + QLatin1Char('\n'));
}

void say(const QString& message)
{
    line(QStringLiteral("brindlemark: ") + message);
}

int usageError(const QString& message, const QString& command)
{
    // For example, command "fill" gives "brindlemark fill: MESSAGE" followed by See "brindlemark
    // fill --help".
    const QString program
        = command.isEmpty() ? QStringLiteral("brindlemark") : QStringLiteral("brindlemark ") + command;
    print(stderr, QStringLiteral("%1: %2\nSee \"%1 --help\".\n").arg(program, message));
    return kUsage;
}

} // namespace Output
