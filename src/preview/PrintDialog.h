#pragma once

#include "core/PrintQueue.h"

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

// The print dialog as the preview drives it: Qt's dialog over the system's printers, with
// copies and pages but no printing to a file; the choices read back as the printing system
// takes them.
class PrintDialog
{
public:
    explicit PrintDialog(QWidget* owner = nullptr)
        : m_owner(owner)
    {
    }

    // Whether the system has a printer to offer.
    static bool printersAvailable();

    // Shows the modal dialog; false when the user cancelled it. `queue` and `options` get
    // the printer chosen and how to print.
    bool ShowPrinter(QString* queue, PrintQueue::Options* options);

    // How the printer that the dialog has set prints.
    static PrintQueue::Options optionsOf(const QPrinter& printer);

    // Test seam: the next ShowPrinter hands its printer to `answer` instead of showing the
    // dialog; `answer` sets it as a user would and returns whether it was accepted (false
    // stands for Cancel). Answers queue up in order.
    using Answer = std::function<bool(QPrinter& printer)>;
    static void setNextAnswer(Answer answer);
    static void clearNextAnswers();

private:
    QWidget* m_owner;
};
