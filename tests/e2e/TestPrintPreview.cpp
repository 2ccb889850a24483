/*
 * Tests printing from the preview through a CUPS server that the test runs itself. Each job lands
 * as a PDF in the server's output folder, where pages and text can be read back. One slot checks
 * the printers that the print dialog lists. ctrlP is data-driven: each row names a situation that
 * changes the setup (two copies, page 2 of a long notice, a cancelled dialog, a stopped queue, no
 * printing system). It also gives the copies, page, printed sheets and expected message.
 * PrintDialog::setNextAnswer fills the dialog as a user would. NoPrintingSystem makes libcups see
 * no server for the "none" row.
 */
#include "NoticeSession.h"
#include "OfficeTest.h"
#include "PrintServer.h"
#include "app/MainWindow.h"
#include "office/OfficeBackend.h"
#include "preview/PreviewWindow.h"
#include "widgets/TextBox.h"

#include <QApplication>
#include <QComboBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QTest>
#include <QTimer>

#include <cups/cups.h>

namespace {

// Points the printing system's clients at a folder where none listens while it lives.
struct NoPrintingSystem
{
    // Holds the socket path, which nothing listens on; the folder is removed with the object.
    QTemporaryDir dir;
    // Member initializers run before the constructor body, so this captures the value from before
    // the change.
    QByteArray old = qgetenv("CUPS_SERVER");
    NoPrintingSystem()
    {
        qputenv("CUPS_SERVER", QFile::encodeName(dir.filePath(QStringLiteral("none.sock"))));
        // libcups keeps the server name it has resolved; passing nullptr makes it resolve the
        // default again, which now reads the new CUPS_SERVER.
        cupsSetServer(nullptr);
    }
    ~NoPrintingSystem()
    {
        qputenv("CUPS_SERVER", old);
        // Restores the variable, then resets libcups again so later calls see the real server.
        cupsSetServer(nullptr);
    }
};

} // namespace

// Ctrl+P in the preview: the print dialog answered by the test, the notice printed through
// a CUPS of the test's own on a cups-pdf queue that prints to a folder.
class TestPrintPreview : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrintServer> m_server;

private slots:
    void initTestCase()
    {
        OfficeBackend::RegisterOfficeBackend();
        // The print server is created once for all slots and destroyed in cleanupTestCase.
        m_server = std::make_unique<PrintServer>();
    }
    void cleanupTestCase() { m_server.reset(); }

    // Qt's own dialog, accepted as it opens: the printing system's printers, the default
    // one chosen, printing every page once.
    void theDialogOffersTheSystemsPrinters()
    {
        REQUIRE_PRINT_SERVER(*m_server);
        QStringList offered;
        // A zero-delay timer fires only once the dialog's modal loop is running, so the dialog is
        // then the active modal widget. A QVERIFY failure here returns from the lambda only.
        QTimer::singleShot(0, [&] {
            auto* shown = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            QVERIFY(shown);
            // Only combo boxes named "printers" are read, so offered holds the printer choices
            // alone.
            for (const QComboBox* box : shown->findChildren<QComboBox*>(QStringLiteral("printers")))
                for (int i = 0; i < box->count(); ++i)
                    offered << box->itemText(i);
            shown->accept();
        });
        PrintDialog dialog;
        QString queue;
        PrintQueue::Options options;
        QVERIFY(dialog.ShowPrinter(&queue, &options));
        // Exactly one entry, the test's queue, and no print-to-file entry.
        QCOMPARE(offered, QStringList { m_server->queue() }); // and no file to print to
        QCOMPARE(queue, m_server->queue());
        QCOMPARE(options.copies, 1);
        // An empty range means every page.
        QCOMPARE(options.pageRanges, QString());
    }

    void ctrlP_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("page"); // the one page to print; 0: every page
        QTest::addColumn<int>("sheets"); // printed: pages times copies; 0: nothing printed
        QTest::addColumn<QString>("message");
        // Sheets are pages times copies. A one-page notice in two copies gives 2; one chosen page
        // in one copy gives 1.
        QTest::addRow("two copies") << "print" << 2 << 0 << 2 << QString();
        QTest::addRow("page 2 of a long notice") << "long" << 1 << 2 << 1 << QString();
        QTest::addRow("cancelled") << "cancel" << 1 << 0 << 0 << QString();
        // QUEUE is replaced by the server's real queue name before the messages are compared.
        QTest::addRow("stopped queue")
            << "stopped" << 1 << 0 << 0
            << "Cannot print the notice: the printer \"QUEUE\" is stopped: Out of paper.";
        QTest::addRow("no printer set up")
            << "none" << 1 << 0 << 0
            << "No printer is set up. Add one in the system's printer settings, "
               "then press Ctrl+P again.";
    }
    void ctrlP()
    {
        REQUIRE_OFFICE();
        QFETCH(QString, situation);
        QFETCH(int, copies);
        QFETCH(int, page);
        QFETCH(int, sheets);
        QFETCH(QString, message);
        // The "none" row runs without the test's server, so only the other rows require it.
        if (situation != QLatin1String("none"))
            REQUIRE_PRINT_SERVER(*m_server);
        const QString queue = m_server->queue();
        // The baseline job count is read only when the server reports no error; otherwise it is 0
        // and is not compared later.
        const int jobs = m_server->error().isEmpty() ? m_server->jobCount() : 0;
        std::optional<NoPrintingSystem> none;
        // Emplaced only for the "none" row, so CUPS_SERVER changes only for that row's generation
        // and print.
        if (situation == QLatin1String("none"))
            none.emplace();
        if (situation == QLatin1String("stopped"))
            QVERIFY(m_server->command(QStringLiteral("cupsdisable"), { "-r", "Out of paper", queue }));
        // Runs on every exit from the slot, including a failed QCOMPARE, so a stopped queue does
        // not carry over into later rows.
        const auto restart = qScopeGuard([&] { m_server->command(QStringLiteral("cupsenable"), { queue }); });
        // New jobs are found by index from here in the server's list of sheet counts.
        const int before = m_server->sheets().size();

        NoticeSession s;
        MainWindow& form = s.start();
        s.fillSample();
        QStringList items; // a description that takes a second page
        // Eighty one-line items push the description onto a second page.
        for (int i = 1; i <= 80; ++i)
            items << QStringLiteral("Item %1").arg(i);
        if (situation == QLatin1String("long"))
            form.field(3).setText(items.join(QLatin1Char('\n')));
        PreviewWindow* preview = s.click();
        QVERIFY(preview);
        // The window must be active for the key sequence to reach its shortcut.
        QVERIFY(QTest::qWaitForWindowActive(preview));
        int asked = 0;
        PrintDialog::setNextAnswer([&](QPrinter& printer) {
            ++asked;
            // As a user sets the dialog.
            printer.setPrinterName(queue);
            printer.setCopyCount(copies);
            if (page > 0) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setFromTo(page, page);
            }
            // Returning false acts as pressing Cancel.
            return situation != QLatin1String("cancel");
        });
        // Drops any answer the dialog did not use, so it cannot answer a later row.
        const auto forget = qScopeGuard([] { PrintDialog::clearNextAnswers(); });
        QTest::keySequence(preview, QKeySequence::Print);

        // Without a printing system the dialog is never opened.
        QCOMPARE(asked, situation == QLatin1String("none") ? 0 : 1);
        QCOMPARE(s.boxes.reports(), QStringList());
        message.replace(QStringLiteral("QUEUE"), queue);
        QCOMPARE(s.boxes.prompts(), message.isEmpty() ? QStringList() : QStringList { message });
        QVERIFY(preview->isVisible()); // the window stays as it was
        // Restores the real CUPS_SERVER before the server is queried.
        none.reset();
        // Nothing printed: the job count must be unchanged, checked only when the server is
        // usable.
        if (sheets == 0) {
            if (m_server->error().isEmpty())
                QCOMPARE(m_server->jobCount(), jobs);
            return;
        }
        // Waits until one job more than the baseline has arrived; printed lists the output files.
        const QStringList printed = m_server->waitForJobs(before + 1);
        // Exactly one new job, with the expected number of sheets.
        QCOMPARE(m_server->sheets().mid(before), QList<int> { sheets });
        const QString pdf = m_server->outFolder() + QLatin1Char('/') + printed.value(printed.size() - 1);
        QCOMPARE(PrintServer::pages(pdf), sheets);
        // Lines wrap where the page needs.
        const QString text = PrintServer::text(pdf).simplified();
        if (situation == QLatin1String("long")) {
            // Only page 2 was printed, so page 1's label is absent while the last item is present.
            QVERIFY2(!text.contains(QStringLiteral("Employee Name")), qPrintable(text)); // page 1's
            QVERIFY2(text.contains(QStringLiteral("Item 80")), qPrintable(text));
            return;
        }
        for (int i = 0; i < MainWindow::FieldCount; ++i)
            QVERIFY2(text.contains(form.field(i).Text().simplified()), qPrintable(form.field(i).Text()));
    }
};

QTEST_MAIN(TestPrintPreview)
#include "TestPrintPreview.moc"
