/*
 * Shows a modal message box over the active window. When a handler is set, the handler gets the
 * prompt, style and title instead, and its return value is the answer. The handler is one static
 * function shared by all callers.
 */
#include "widgets/MessageBox.h"

#include "core/ReportingProcedure.h"

#include <QApplication>
#include <QMessageBox>

namespace {
MessageBox::Handler& handler()
{
    static MessageBox::Handler h;
    return h;
}
} // namespace

int MessageBox::show(const QString& prompt, int style, const QString& title)
{
    if (handler())
        return handler()({ prompt, style, title });

    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(prompt);
    // Only Exclamation adds an icon, and only YesNo gives two buttons, with Yes as the default.
    // Style 52, for example, gets both.
    box.setIcon((style & 0x70) == Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    if ((style & 0x0F) == YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes ? Yes : No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Ok;
}

void MessageBox::setHandler(Handler h)
{
    handler() = std::move(h);
}

void MessageBox::installAsErrorPresenter()
{
    ReportingProcedure::setPresenter(
        [](const QString& message) { show(message, Exclamation, QStringLiteral("Application Error")); });
}
