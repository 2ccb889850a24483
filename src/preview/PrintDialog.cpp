/*
 * Shows Qt's print dialog, or takes a queued test answer in its place, and reads the printer it
 * leaves back as PrintQueue::Options. ShowPrinter builds one high-resolution QPrinter, lets the
 * answer or the dialog set it, and only when that is accepted with a named printer hands it to
 * optionsOf for the queue and options. Queued answers sit in one static deque shared by every
 * PrintDialog and are taken front first, one per ShowPrinter.
 */
#include "preview/PrintDialog.h"

#include <QPageRanges>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <deque>

namespace {
std::deque<PrintDialog::Answer>& nextAnswers()
{
    static std::deque<PrintDialog::Answer> answers;
    return answers;
}
} // namespace

void PrintDialog::setNextAnswer(Answer answer)
{
    nextAnswers().push_back(std::move(answer));
}

void PrintDialog::clearNextAnswers()
{
    nextAnswers().clear();
}

bool PrintDialog::printersAvailable()
{
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

PrintQueue::Options PrintDialog::optionsOf(const QPrinter& printer)
{
    PrintQueue::Options options;
    // A copy count below 1 is still sent as one copy.
    options.copies = std::max(1, printer.copyCount());
    options.collate = printer.collateCopies();
    if (printer.printRange() == QPrinter::PageRange) {
        options.pageRanges = printer.pageRanges().toString();
        // When Qt gives no range text but a first page, the range is built from the two ends:
        // pages 2 to 5 give "2-5".
        if (options.pageRanges.isEmpty() && printer.fromPage() > 0)
            options.pageRanges = QStringLiteral("%1-%2").arg(printer.fromPage()).arg(printer.toPage());
    }
    switch (printer.duplex()) {
    case QPrinter::DuplexNone:
        options.sides = QStringLiteral("one-sided");
        break;
    case QPrinter::DuplexLongSide:
        options.sides = QStringLiteral("two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        options.sides = QStringLiteral("two-sided-short-edge");
        break;
    case QPrinter::DuplexAuto:
        break; // the queue's own
    }
    return options;
}

bool PrintDialog::ShowPrinter(QString* queue, PrintQueue::Options* options)
{
    QPrinter printer(QPrinter::HighResolution);
    bool accepted = false;
    if (!nextAnswers().empty()) {
        // The answer is moved out before it is popped, so it stays alive while it sets the
        // printer.
        const Answer answer = std::move(nextAnswers().front());
        nextAnswers().pop_front();
        accepted = answer(printer);
    } else {
        QPrintDialog dialog(&printer, m_owner);
        // The notice goes to the printing system as a document of its own: no file, and
        // nothing of the window's picture such as a selection or the current page.
        dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCollateCopies
            | QAbstractPrintDialog::PrintShowPageSize);
        // The page fields of the dialog accept 1 to 999.
        dialog.setMinMax(1, 999);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    // Accepted with no printer name counts as a cancel; on false `queue` and `options` are left as
    // they were.
    if (!accepted || printer.printerName().isEmpty())
        return false;
    *queue = printer.printerName();
    *options = optionsOf(printer);
    return true;
}
