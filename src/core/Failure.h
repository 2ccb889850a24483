#pragma once

#include <QString>

#include <utility>

// A failure at a library's edge, kept as fields so that each caller words it its own way:
// the window as its report text, the command line as one line.
struct Failure
{
    Failure() = default;
    Failure(QString action_, QString file_, QString reason_, QString officeText_ = {}, int systemError_ = 0)
        : action(std::move(action_))
        , file(std::move(file_))
        , reason(std::move(reason_))
        , officeText(std::move(officeText_))
        , systemError(systemError_)
    {
    }

    QString action; // what was done: "write", "save", "read", "create", "delete"
    QString file; // the file the user knows: never a hidden name of our own
    QString reason; // the system's reason ("No space left on device") or what is wrong with the file
    QString officeText; // the office's own words, when it gave any
    int systemError = 0; // errno, when the reason is the system's

    // The window's text: "Cannot save FILE: REASON", and the office's words on a line of
    // their own ("Cannot save FILE:" alone above them when there is no reason).
    QString reportText() const
    {
        QString text = QStringLiteral("Cannot %1 %2:").arg(action, file);
        if (!reason.isEmpty())
            text += QLatin1Char(' ') + reason;
        if (!officeText.isEmpty())
            text += QLatin1Char('\n') + officeText;
        return text;
    }
};
