#pragma once

#include <QString>

#include <functional>

// Modal message boxes with the classic style values. Tests answer through the handler,
// so no test waits for a person.
class MessageBox
{
public:
    // Style values, by their classic numbers: buttons + icon.
    enum Style : int { OkOnly = 0, YesNo = 4, Exclamation = 48 };
    // Answers.
    enum Answer : int { Ok = 1, Yes = 6, No = 7 };

    struct Shown
    {
        QString prompt;
        int style = 0;
        QString title;
    };
    using Handler = std::function<int(const Shown&)>;

    // Shows a modal box and returns the answer. The title defaults to the product title.
    static int show(const QString& prompt, int style = OkOnly, const QString& title = QStringLiteral("Brindlemark"));

    // Replaces the real box (nullptr restores it).
    static void setHandler(Handler handler);

    // Makes the "Application Error" report of reporting procedures a warning box.
    static void installAsErrorPresenter();
};
