/*
 * Tests the print option of the command line's fill command against a print server that the test
 * starts itself. Each case builds an argument list, runs the tool through the runner, and then
 * checks the exit code, the error text, the files written and the jobs the server received. Table
 * rows use the placeholders DATA and QUEUE, which are swapped at run time for the CSV path and the
 * server's queue name, because those exist only once the server and temporary folder are up. The
 * server lives for the whole class and is destroyed in cleanupTestCase.
 */
#include "CliRun.h"
#include "OfficeTest.h"
#include "PrintServer.h"

#include <QTest>

namespace {

// The values carry an apostrophe, double quotes, an ampersand, angle brackets, non-ASCII letters
// and an embedded newline, so each must pass through the notice and printing unchanged.
const QStringList kSet { "EmployeeName=Zoë O'Hara", "Manager=\"Big\" Al & <Co>", "Department=Ünits",
    "Infraction=First line\nSecond line" };
// The multi-line infraction is expected as two separate strings, each of which need only appear
// somewhere in the printed text.
const QStringList kExpected { "Zoë O'Hara", "\"Big\" Al & <Co>", "Ünits", "First line", "Second line" };

} // namespace

// fill --print against a CUPS of the test's own, whose cups-pdf queue prints to a folder.
class TestCommandLinePrint : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrintServer> m_server;
    CliRunner m_cli;
    QTemporaryDir m_out;

    // Appends each pair as its own --set option, so { "fill" } becomes nine items: fill followed
    // by four --set/value pairs.
    QStringList withSet(QStringList args) const
    {
        for (const QString& s : kSet)
            args << "--set" << s;
        return args;
    }

private slots:
    void initTestCase() { m_server = std::make_unique<PrintServer>(); }
    void cleanupTestCase() { m_server.reset(); } // before the runner's folders go

    void printsEveryNoticeItWrites_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("jobs");
        const QString out = m_out.path();
        // The queue's name is optional: last, or followed by another option, it is the default printer.
        QTest::addRow("pdf, --print last")
            << (withSet({ "fill", "--output", out + "/a.pdf" }) << "--print") << 1;
        QTest::addRow("doc, --print QUEUE")
            << withSet({ "fill", "--output", out + "/b.doc", "--print", "QUEUE" }) << 1;
        QTest::addRow("docx, --print before an option")
            << withSet({ "fill", "--print", "--output", out + "/c.docx" }) << 1;
        // This row has no --set options; its values come from the two-row CSV, so two jobs are
        // expected.
        QTest::addRow("batch of odt") << QStringList { "fill", "--data", "DATA", "--output", out + "/batch",
            "--format", "odt", "--print", "QUEUE", "--jobs", "2" }
                                      << 2;
    }
    void printsEveryNoticeItWrites()
    {
        REQUIRE_OFFICE();
        REQUIRE_PRINT_SERVER(*m_server);
        QFETCH(QStringList, args);
        QFETCH(int, jobs);
        const QString data = m_out.filePath("data.csv");
        QFile csv(data);
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // CSV doubles quotes inside a quoted field, so "\"\"\"Big\"\" Al & <Co>\"" reads back as
        // "Big" Al & <Co>, and the quoted infraction spans the newline. Both rows are identical,
        // so every batch job must contain every expected value.
        csv.write("EmployeeName,Manager,Department,Infraction\n"
                  "Zoë O'Hara,\"\"\"Big\"\" Al & <Co>\",Ünits,\"First line\nSecond line\"\n"
                  "Zoë O'Hara,\"\"\"Big\"\" Al & <Co>\",Ünits,\"First line\nSecond line\"\n");
        csv.close();
        // The anchored pattern replaces only elements that equal the placeholder exactly, leaving
        // paths that merely contain it untouched.
        args.replaceInStrings(QRegularExpression("^DATA$"), data);
        args.replaceInStrings(QRegularExpression("^QUEUE$"), m_server->queue());
        // The server persists across rows, so sheets accumulate, and counts are taken relative to
        // this baseline.
        const int before = m_server->sheets().size();

        const CliResult r = m_cli.run(args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QStringList printed = m_server->waitForJobs(before + jobs);
        QCOMPARE(m_server->sheets().size(), before + jobs);
        // Only the last jobs entries are checked, which relies on the returned list ending with
        // this run's files.
        for (int i = printed.size() - jobs; i < printed.size(); ++i) {
            const QString text = PrintServer::text(m_server->outFolder() + '/' + printed.value(i));
            for (const QString& value : kExpected)
                QVERIFY2(text.contains(value), qPrintable(value + " in " + text));
        }
    }

    // A stopped queue takes jobs and keeps them: the run asks first, fails the row and
    // sends nothing; the notice itself is written. A job refused fails its row too.
    void aQueueThatCannotPrintFailsTheRow_data()
    {
        QTest::addColumn<QStringList>("stop");
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<bool>("batch");
        QTest::addColumn<QString>("line");
        const QStringList disable { "cupsdisable", "-r", "Out of paper", "QUEUE" };
        const QStringList enable { "cupsenable", "QUEUE" };
        QTest::addRow("stopped") << disable << enable << false
                                 << "cannot print: the printer \"QUEUE\" is stopped: Out of paper";
        QTest::addRow("refusing jobs")
            << QStringList { "cupsreject", "-r", "Out of paper", "QUEUE" }
            << QStringList { "cupsaccept", "QUEUE" } << false
            << "cannot print: the printer \"QUEUE\" is refusing jobs: Out of paper";
        // Only the user "nobody" may print there: the printer takes jobs, but not this one.
        QTest::addRow("a job refused")
            << QStringList { "lpadmin", "-p", "QUEUE", "-u", "allow:nobody" }
            << QStringList { "lpadmin", "-p", "QUEUE", "-u", "allow:all" } << false
            << "cannot print: the printing system refused the job: Not allowed to print";
        QTest::addRow("stopped, batch")
            << disable << enable << true << "cannot print: the printer \"QUEUE\" is stopped: Out of paper";
    }
    void aQueueThatCannotPrintFailsTheRow()
    {
        REQUIRE_OFFICE();
        REQUIRE_PRINT_SERVER(*m_server);
        QFETCH(QStringList, stop);
        QFETCH(QStringList, start);
        QFETCH(bool, batch);
        QFETCH(QString, line);
        const QString queue = m_server->queue();
        stop.replaceInStrings(QRegularExpression("^QUEUE$"), queue);
        start.replaceInStrings(QRegularExpression("^QUEUE$"), queue);
        line.replace("QUEUE", queue);
        QVERIFY(m_server->command(stop.front(), stop.mid(1)));
        // The guard restores the queue even when a later check returns early, so the following
        // rows and tests find a working queue.
        const auto restart = qScopeGuard([&] { m_server->command(start.front(), start.mid(1)); });
        // Compared with the count after the run to prove that nothing was sent.
        const int jobs = m_server->jobCount();
        QTemporaryDir out;

        CliResult r;
        if (batch) {
            const QString data = out.filePath("data.csv");
            QFile csv(data);
            QVERIFY(csv.open(QIODevice::WriteOnly));
            csv.write("EmployeeName\nAnn Lee\nBo Park\n");
            csv.close();
            // The header is row 1, so Ann Lee is row 2; only the first failure is reported in full
            // and the second row is summarised as "1 more rows". Both notices are still written.
            r = m_cli.run({ "fill", "--data", data, "--output", out.filePath("batch"), "--format", "pdf",
                "--jobs", "1", "--print" });
            QCOMPARE(r.err,
                QStringLiteral("brindlemark: row 2 (001-Ann-Lee.pdf): %1\n"
                               "brindlemark: 1 more rows failed the same way\n")
                    .arg(line));
            QCOMPARE(QDir(out.filePath("batch")).entryList(QDir::Files),
                QStringList({ "001-Ann-Lee.pdf", "002-Bo-Park.pdf" }));
        } else {
            const QString target = out.filePath("a.pdf");
            r = m_cli.run(withSet({ "fill", "--output", target, "--print", queue }));
            QCOMPARE(r.err, QStringLiteral("brindlemark: %1: %2\n").arg(target, line));
            QVERIFY(QFileInfo(target).isFile());
        }
        QCOMPARE(r.code, 1);
        QCOMPARE(m_server->jobCount(), jobs);
    }

    void aPrinterThatIsNotThereIsAUsageError()
    {
        REQUIRE_PRINT_SERVER(*m_server);
        QTemporaryDir out;
        // Exit code 2 is kept apart from the 1 used for print failures. Only the first error line
        // is compared, and the empty folder shows that no notice was written for an unknown
        // printer.
        const CliResult r = m_cli.run({ "fill", "--output", out.filePath("a.pdf"), "--print", "nosuch" });
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err.section('\n', 0, 0),
            QStringLiteral(
                "brindlemark: cannot print: there is no printer named \"nosuch\"; the printers are %1")
                .arg(m_server->queue()));
        QVERIFY(QDir(out.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCommandLinePrint)
#include "TestCommandLinePrint.moc"
