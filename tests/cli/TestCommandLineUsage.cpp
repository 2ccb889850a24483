/*
 * Runs the built command-line program as a child process through CliRunner and checks its exit
 * code, standard output, standard error and the files it leaves behind, for cases that need no
 * running office or that stop before one is used. Most slots share m_cli and the temporary folder
 * m_out. The usage-error slot writes data.csv into m_out and leaves it there, and Qt Test runs
 * slots in declaration order, so later checks that m_out holds exactly data.csv depend on that
 * slot having run first. Data-driven rows carry placeholder arguments such as DATA, SHEET, FIFO,
 * BIG or FAKE, which the test body swaps for real paths it creates.
 */
#include "CliRun.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

namespace {
// Returns an empty array when the file cannot be opened, so a missing file compares unequal to any
// non-empty expected content.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// UTF-16 little-endian with its byte-order mark, as spreadsheets save "Unicode text".
QByteArray Utf16(const QString& text)
{
    // text.size() counts 16-bit code units, so the byte length is twice that, with no terminator
    // added after the text.
    return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Succeeds only if the open works and every byte is written; an empty array writes nothing and
    // still succeeds, which the tests use to make empty files.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
} // namespace

// The command line's answers that need no office: help, version, usage errors that write
// nothing, and the template's export as it is.
class TestCommandLineUsage : public QObject
{
    Q_OBJECT

    CliRunner m_cli;
    // Shared by all slots, so files one slot leaves here are seen by later ones; this is why
    // several slots remove what they wrote.
    QTemporaryDir m_out;

private slots:
    void helpDocumentsEveryForm()
    {
        const CliResult r = m_cli.run({ "--help" });
        QCOMPARE(r.code, 0);
        // Each form must appear verbatim; the third string is the wrapped second line of the batch
        // form, so the help text's line breaking is pinned as well.
        for (const char* form : { "brindlemark fill --output PATH [--template FILE] [--set NAME=VALUE]...",
                 "brindlemark fill --data FILE --output FOLDER [--format doc|docx|odt|pdf|rtf]",
                 "[--template FILE] [--jobs N] [--force] [--resume] [--progress]",
                 "brindlemark export-template PATH", "brindlemark --version",
                 "EmployeeName, Manager, Department" })
            QVERIFY2(r.out.contains(QLatin1String(form)), form);
        // The fill command's own --help must print exactly the general help, byte for byte.
        QCOMPARE(m_cli.run({ "fill", "--help" }).out, r.out);

        // The manual page names every option --help names, and the same forms.
        const QString man = QString::fromUtf8(ReadAll(QStringLiteral(MAN_FILE)));
        // Captures each option name that follows whitespace and two hyphens, for example " --jobs
        // N" yields "jobs".
        QRegularExpressionMatchIterator options = QRegularExpression("\\s--([a-z-]+)").globalMatch(r.out);
        QStringList missing;
        while (options.hasNext()) {
            const QString option = options.next().captured(1);
            // Troff writes a literal hyphen as \-, so "dry-run" is looked for as \-\-dry\-run; the
            // QString copy is needed because replace changes the string in place.
            if (!man.contains("\\-\\-" + QString(option).replace("-", "\\-")))
                missing << option;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
        QVERIFY(!man.contains(".B temp\n")); // the workers' variable, none of the user's
        // Whole synopsis fragments, macro lines and line breaks included, are matched, so the
        // manual page's layout and not only its words must stay in step with --help.
        for (const char* synopsis :
            { ".RB [ \\-\\-dry\\-run ]\n.RB [ \\-\\-pdf\n.BR plain | archive ]\n.RB [ \\-\\-sign\n.I NAME\n"
              ".RB [ \\-\\-cert\\-store\n.IR DIR ]\n.RB [ \\-\\-sign\\-password\\-file\n"
              ".IR FILE ]]\n.br\n.B brindlemark fill\n.B \\-\\-data",
                ".B brindlemark export\\-template\n.I PATH\n.RB [ \\-\\-force ]" })
            QVERIFY2(man.contains(QLatin1String(synopsis)), synopsis);
    }

    void version()
    {
        const CliResult r = m_cli.run({ "--version" });
        QCOMPARE(r.code, 0);
        // The output must be exactly one line: the program's name, a space and the build's version
        // macro.
        QCOMPARE(r.out, QStringLiteral("brindlemark %1\n").arg(QStringLiteral(BRINDLEMARK_VERSION)));
    }

    // Without a display the window program says so in one line instead of Qt's abort;
    // "register" alone then lists the register.
    void windowWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("env");
        // Each row only adds environment for the child; none of the display values names anything
        // running, so no row has a usable display.
        QTest::addRow("nothing set") << QStringList {} << QStringList {};
        QTest::addRow("DISPLAY names no server") << QStringList {} << QStringList { "DISPLAY=:987" };
        QTest::addRow("WAYLAND_DISPLAY names no compositor")
            << QStringList {} << QStringList { "WAYLAND_DISPLAY=brindlemark-none" };
        QTest::addRow("xcb asked for") << QStringList {} << QStringList { "QT_QPA_PLATFORM=xcb" };
        QTest::addRow("register alone") << QStringList { "register" } << QStringList { "DISPLAY=:987" };
    }
    void windowWithoutDisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, env);
        const CliResult r = m_cli.run(args, 30000, env);
        // Rows with arguments run "register" alone, which must succeed silently even though a
        // display variable is set.
        if (!args.isEmpty()) {
            QCOMPARE(r.code, 0);
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
            return;
        }
        // Exit code 2 with exactly one newline: a single explanatory line rather than a platform
        // plugin abort.
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        QVERIFY2(r.err.contains("no display") && r.err.contains("\"brindlemark fill\" works without one"),
            qPrintable(r.err));
    }

    // An office that does not start is said in the command line's own words.
    void anOfficeThatDoesNotStart_data()
    {
        QTest::addColumn<QString>("office");
        QTest::addColumn<QString>("reason");
        QTest::addRow("none where UNO_PATH says") << "/nonexistent"
                                                  << "no office found in /nonexistent (UNO_PATH)";
        QTest::addRow("one without its files") << "FAKE"
                                               << "the office's bootstrap files are missing in FAKE";
    }
    void anOfficeThatDoesNotStart()
    {
        QFETCH(QString, office);
        QFETCH(QString, reason);
        // Created for every row but filled only for the FAKE row, where its path replaces the
        // placeholder as the office folder.
        QTemporaryDir fake;
        if (office == QLatin1String("FAKE")) {
            office = fake.path();
            // The folder gets only these two files, an executable script that exits with 1 and an
            // empty fundamentalrc; the expected reason says the bootstrap files are missing, so
            // these two are not enough.
            QVERIFY(WriteAll(fake.filePath("soffice.bin"), "#!/bin/sh\nexit 1\n")
                && WriteAll(fake.filePath("fundamentalrc"), ""));
            // Owner read and execute only, so the script can be run.
            QVERIFY(QFile::setPermissions(fake.filePath("soffice.bin"), QFile::ReadOwner | QFile::ExeOwner));
        }
        const QString target = m_out.filePath("office.doc");
        // --no-register keeps the run off any register; UNO_PATH is the only variable added,
        // pointing the program at the folder under test.
        const CliResult r
            = m_cli.run({ "fill", "--output", target, "--no-register" }, 120000, { "UNO_PATH=" + office });
        // Exit code 1, not the usage code 2: the command line itself was valid and the failure
        // came while running.
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err,
            QStringLiteral("brindlemark: %1: cannot start the office: %2\n")
                .arg(target, QString(reason).replace("FAKE", office)));
        QVERIFY(!QFileInfo::exists(target));
    }

    void usageErrorsWriteNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("message");
        // Paths are built from m_out here because the test body replaces only whole arguments
        // equal to DATA or SHEET.
        const QString out = m_out.path();
        QTest::addRow("unknown command") << QStringList { "make" } << QByteArray() << "unknown command";
        QTest::addRow("-v") << QStringList { "-v" } << QByteArray() << "unknown option \"-v\"";
        QTest::addRow("-version") << QStringList { "-version" } << QByteArray()
                                  << "unknown option \"-version\"";
        QTest::addRow("single-dash unknown")
            << QStringList { "-x", "fill" } << QByteArray() << "unknown option";
        QTest::addRow("unknown option")
            << QStringList { "fill", "--output", out + "/a.doc", "--colour" } << QByteArray() << "colour";
        QTest::addRow("unknown field")
            << QStringList { "fill", "--output", out + "/a.doc", "--set", "Salary=9" } << QByteArray()
            << "\"Salary\" is not a field";
        // "manager" and "Manager" are refused as the same field, since field names match in any
        // case.
        QTest::addRow("a field set twice")
            << QStringList { "fill", "--output", out + "/a.doc", "--set", "Manager=x", "--set", "manager=y" }
            << QByteArray() << "--set Manager is given twice";
        QTest::addRow("bad delimiter")
            << QStringList { "fill", "--data", "DATA", "--output", out + "/batch", "--delimiter", "|" }
            << QByteArray("EmployeeName\nAnn\n") << "--delimiter must be";
        QTest::addRow("no output") << QStringList { "fill", "--set", "Manager=x" } << QByteArray()
                                   << "fill needs --output";
        QTest::addRow("unknown extension") << QStringList { "fill", "--output", out + "/a.txt" }
                                           << QByteArray() << ".doc, .docx, .odt, .pdf or .rtf";
        QTest::addRow("missing template")
            << QStringList { "fill", "--output", out + "/a.doc", "--template", out + "/none.dot" } << QByteArray()
            << "Cannot read the template";
        QTest::addRow("no column names a field")
            << QStringList { "fill", "--data", "DATA", "--output", out + "/batch" }
            << QByteArray("Salary\n9\n") << "no column of";
        // Both headers are taken as the same field, so the header names one field twice.
        QTest::addRow("a field twice")
            << QStringList { "fill", "--data", "DATA", "--output", out + "/batch" }
            << QByteArray("Employee Name,employee_name\nAnn,Ann\n") << "appears twice";
        QTest::addRow("delimiter for a spreadsheet")
            << QStringList { "fill", "--data", "SHEET", "--output", out + "/batch", "--delimiter", ";" }
            << QByteArray() << "--delimiter is for text data";
        // data.csv is a regular file written by the test body, so creating a folder beneath it
        // fails with the system's "Not a directory" text.
        QTest::addRow("a folder under a file")
            << QStringList { "fill", "--data", "DATA", "--output", out + "/data.csv/batch" }
            << QByteArray("EmployeeName\nAnn\n")
            << "cannot create the folder " + out + "/data.csv/batch: Not a directory";
        QTest::addRow("--output twice")
            << QStringList { "fill", "--output", out + "/a.doc", "--output", out + "/b.doc" } << QByteArray()
            << "--output is given twice";
        QTest::addRow("--format twice") << QStringList { "fill", "--data", "DATA", "--output", out + "/batch",
            "--format", "pdf", "--format", "doc" }
                                        << QByteArray("EmployeeName\nAnn\n") << "--format is given twice";
        QTest::addRow("unclosed quote") << QStringList { "fill", "--data", "DATA", "--output", out + "/batch" }
                                         << QByteArray("EmployeeName\n\"Ann\n") << "not closed";
        QTest::addRow("missing data") << QStringList { "fill", "--data", out + "/none.csv", "--output", out }
                                      << QByteArray() << "cannot read the data";
        QTest::addRow("bad format") << QStringList { "fill", "--data", "DATA", "--output", out + "/batch",
            "--format", "txt" } << QByteArray("EmployeeName\nAnn\n")
                                    << "--format must be";
        QTest::addRow("bad jobs") << QStringList { "fill", "--data", "DATA", "--output", out + "/batch",
            "--jobs", "0" } << QByteArray("EmployeeName\nAnn\n")
                                  << "--jobs must be";
        // Zero for K, K above N, N of zero, no slash, and letters: each is refused with the same
        // message.
        for (const char* shard : { "0/4", "5/4", "1/0", "2", "a/b" })
            QTest::addRow("shard %s", shard)
                << QStringList { "fill", "--data", "DATA", "--output", out + "/batch", "--shard", shard }
                << QByteArray("EmployeeName\nAnn\n") << "--shard needs K/N";
        QTest::addRow("shard of one notice") << QStringList { "fill", "--output", out + "/a.doc", "--shard",
            "1/2" } << QByteArray() << "--shard needs --data";
        // A password is refused both inside the address's user part and as a query option, with
        // one message for both.
        QTest::addRow("password in the register's address")
            << QStringList { "fill", "--output", out + "/a.doc", "--register", "postgresql://jo:secret@db/n" }
            << QByteArray() << "a password does not belong";
        QTest::addRow("password as an option")
            << QStringList { "register", "list", "--register", "postgresql://jo@db/n?password=secret" }
            << QByteArray() << "a password does not belong";
        // With "port" where a port number goes, the text is refused as an address.
        QTest::addRow("not an address")
            << QStringList { "register", "list", "--register", "postgresql://db:port/n" } << QByteArray()
            << "is not a register's address";
    }
    void usageErrorsWriteNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, csv);
        QFETCH(QString, message);
        const QString data = m_out.filePath("data.csv");
        // data.csv is rewritten for every row, even with no bytes, so it is always the one file
        // expected in m_out afterwards.
        QVERIFY(WriteAll(data, csv));
        // Anchored pattern: only an argument that is exactly DATA is replaced, so paths that
        // merely contain data.csv are left as they are.
        args.replaceInStrings(QRegularExpression("^DATA$"), data);
        const QString sheet = m_out.filePath("data.xlsx");
        // The spreadsheet file is made only when a row names SHEET, and removed before the listing
        // check, so it never shows up in the listing.
        if (args.contains("SHEET"))
            QVERIFY(WriteAll(sheet, "PK"));
        args.replaceInStrings(QRegularExpression("^SHEET$"), sheet);
        const CliResult r = m_cli.run(args);
        // 2 is the usage-error code; stdout must stay empty, nothing but data.csv may remain in
        // m_out, and the runner must report no leftovers.
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QFile::remove(sheet);
        QCOMPARE(QDir(m_out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { "data.csv" });
        QVERIFY(m_cli.leftovers().isEmpty());
    }

    // A FIFO or a device is refused at once, a file too large with its size: never a
    // hang nor memory growing without end.
    void refusesInputsThatAreNotFiles_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message");
        QTest::addRow("FIFO as data") << "--data"
                                      << "FIFO"
                                      << "is not a regular file";
        QTest::addRow("device as data") << "--data"
                                        << "/dev/zero"
                                        << "is not a regular file";
        QTest::addRow("FIFO as template") << "--template"
                                          << "FIFO"
                                          << "is not a regular file";
        QTest::addRow("template over 50 MB") << "--template"
                                             << "BIG"
                                             << "(52.4 MB; at most 50 MB)";
        QTest::addRow("data over 200 MB") << "--data"
                                          << "BIG"
                                          << "(209.7 MB; at most 200 MB)";
    }
    void refusesInputsThatAreNotFiles()
    {
        QFETCH(QString, option);
        QFETCH(QString, input);
        QFETCH(QString, message);
        QTemporaryDir inputs;
        if (input == QLatin1String("FIFO")) {
            input = inputs.filePath("pipe");
            // A read of this pipe would wait for a writer that never comes, so the program has to
            // refuse it by its type; mkfifo returns 0 on success.
            QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
        } else if (input == QLatin1String("BIG")) {
            input = inputs.filePath(option == QLatin1String("--data") ? "big.csv" : "big.dot");
            QFile big(input);
            QVERIFY(big.open(QIODevice::WriteOnly) && big.write("EmployeeName\n") > 0);
            // resize extends the file past its header to one byte over the limit: 50 × 1048576 + 1
            // = 52428801 bytes, shown as 52.4 MB, and 200 × 1048576 + 1 = 209715201 bytes, shown
            // as 209.7 MB.
            QVERIFY(big.resize(option == QLatin1String("--data") ? 200 * 1048576 + 1 : 50 * 1048576 + 1));
        }
        // args[4] is the --output value: a folder for --data, and with .pdf appended for
        // --template, so that run names one notice.
        QStringList args { "fill", option, input, "--output", m_out.filePath(QStringLiteral("batch")) };
        if (option == QLatin1String("--template"))
            args[4] += QStringLiteral(".pdf");
        const CliResult r = m_cli.run(args, 10000);
        QCOMPARE(r.code, 2);
        // The message must name the refused path as well as the reason.
        QVERIFY2(r.err.contains(input) && r.err.contains(message), qPrintable(r.err));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 2); // the line and the pointer to --help
        // Depends on data.csv left by usageErrorsWriteNothing, which runs earlier; nothing else
        // may appear in m_out.
        QCOMPARE(QDir(m_out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { "data.csv" });
    }

    // --dry-run reads the data as people have it (semicolons, Windows-1252, a separator at
    // the end of each line, an empty line of a spreadsheet) and names the files a run would
    // write, without an office and without writing anything.
    void dryRunNamesTheFilesOfDataAsPeopleHaveIt_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err");
        // Each line ends with a separator, giving an empty last column, and a line of separators
        // alone is skipped, so the two data records become 001 and 002.
        const QByteArray semicolons = "EmployeeName;Manager;\r\n\xC5sa Berg;Bo;\r\n;;\r\nZo\xEB;Al;\r\n";
        QTest::addRow("semicolons, Windows-1252")
            << semicolons << QStringList {}
            << "brindlemark: DATA: it is not UTF-8 text; read as Windows-1252\n";
        // The line holding only a tab is blank and skipped, so numbering matches the first row.
        QTest::addRow("tabs, UTF-16")
            << Utf16(QStringLiteral("EmployeeName\tJobTitle\nÅsa Berg\tx\n\t\nZoë\ty\n"))
            << QStringList { "--format", "pdf" } << "";
        QTest::addRow("delimiter given") << QByteArray("EmployeeName|x\n\xC3\x85sa Berg\nZo\xC3\xAB\n")
                                         << QStringList { "--delimiter", "tab" } << "";
    }
    void dryRunNamesTheFilesOfDataAsPeopleHaveIt()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        QTemporaryDir dir;
        const QString data = dir.filePath("staff.csv");
        QVERIFY(WriteAll(data, csv));
        const QString folder = dir.filePath("out");
        const CliResult r
            = m_cli.run(QStringList { "fill", "--data", data, "--output", folder, "--dry-run" } + args);
        // Without --format the listed files end in .doc.
        const QString ext = args.contains("pdf") ? "pdf" : "doc";
        if (QByteArray(QTest::currentDataTag()) == "delimiter given") {
            // One column named "EmployeeName|x": no field.
            QCOMPARE(r.code, 2);
        } else {
            QCOMPARE(r.code, 0);
            // Names are numbered by record and joined with hyphens; the skipped blank line takes
            // no number.
            QCOMPARE(r.out, QStringLiteral("%1/001-Åsa-Berg.%2\n%1/002-Zoë.%2\n").arg(folder, ext));
            // Only the Windows-1252 row expects a note, with DATA replaced by the real path; the
            // other rows expect an empty stderr.
            QCOMPARE(r.err, QString(err).replace("DATA", data));
        }
        // A dry run never creates the output folder, whether it succeeds or fails.
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(m_cli.leftovers().isEmpty());
    }

    // Columns named as people write them, one that names no field ignored with a line, and
    // a row named by the file's line, not by its place among the records.
    void dryRunNamesColumnsAndRowsAsPeopleDo()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath("staff.csv");
        QVERIFY(WriteAll(data, "Employee Name,employee_id,Salary\nAnn,1,\"9\n000\"\n\nBo,2,9,x\n"));
        const QString folder = dir.filePath("out");
        const CliResult r = m_cli.run({ "fill", "--data", data, "--output", folder, "--dry-run" });
        // Exit 1: one record failed but the run went on and listed the other.
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, folder + "/001-Ann.doc\n");
        // The failed record keeps its record number 002 in its file name but is located by its
        // file line, 5.
        QCOMPARE(r.err,
            "brindlemark: " + data
                + ": \"Salary\" names no field and is ignored; the fields are EmployeeName, "
                  "Manager, Department, Infraction, Improvement, Consequences, JobTitle, CurrentDate, "
                  "EmployeeID\n"
                  "brindlemark: row 5 (002-Bo.doc): cannot make the notice: it has 4 values but the header "
                  "names 3 "
                  "columns\n");
    }

    // --dry-run fails as the run would where the output folder cannot be made or written.
    void dryRunSaysTheFolderCannotBeWritten()
    {
        QTemporaryDir dir;
        // "file" is an empty regular file, so file/out cannot be created.
        QVERIFY(
            WriteAll(dir.filePath("data.csv"), "EmployeeName\nAnn\n") && WriteAll(dir.filePath("file"), ""));
        const QString folder = dir.filePath("file/out");
        const CliResult r
            = m_cli.run({ "fill", "--data", dir.filePath("data.csv"), "--output", folder, "--dry-run" });
        QCOMPARE(r.code, 2);
        QVERIFY(r.out.isEmpty());
        // Only the first line of stderr is fixed here.
        QVERIFY2(r.err.startsWith("brindlemark: cannot create the folder " + folder + ": Not a directory\n"),
            qPrintable(r.err));
    }

    // One notice's --dry-run names it and writes nothing; an existing one is its failure.
    void dryRunOfOneNotice()
    {
        const QString target = m_out.filePath("dry.pdf");
        // The .pdf target makes this a single notice; the dry run prints its path and creates
        // nothing.
        CliResult r = m_cli.run({ "fill", "--output", target, "--set", "EmployeeName=Ann", "--dry-run" });
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, target + "\n");
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(WriteAll(target, "older"));
        // With the file now present the dry run fails with exit 1, pointing to --force.
        r = m_cli.run({ "fill", "--output", target, "--dry-run" });
        QCOMPARE(r.code, 1);
        QCOMPARE(
            r.err, "brindlemark: " + target + ": cannot write: it already exists (--force replaces it)\n");
        // Removed so later slots find m_out as before.
        QFile::remove(target);
        QVERIFY(m_cli.leftovers().isEmpty());
    }

    // A name whose bytes are not UTF-8 is refused, never written under another name.
    void refusesNamesThatAreNotUtf8()
    {
        // A shell is started directly, not through CliRunner, because the argument must reach the
        // program as bytes that are not valid UTF-8, which a QString argument would turn into
        // valid text.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("TMPDIR"), m_cli.tmp());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_out.path());
        // printf turns the octal escape 351 into the single byte that the expected error shows as
        // \xE9; exec runs "$0", the executable passed after the script, so the exit code seen is
        // the program's own.
        p.start(QStringLiteral("/bin/sh"),
            { "-c", "exec \"$0\" export-template \"$(printf 'lat\\351n.dot')\"",
                QStringLiteral(BRINDLEMARK_EXE) });
        QVERIFY(p.waitForFinished(10000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(err.startsWith("brindlemark: \"lat\\xE9n.dot\" is not UTF-8 text"), qPrintable(err));
        // No file beginning with "lat" may be left in m_out, so nothing was written under a
        // changed spelling either.
        QVERIFY(QDir(m_out.path()).entryList({ "lat*" }, QDir::AllEntries | QDir::Hidden).isEmpty());
    }

    // The folder of a file just placed is synced after the rename, so that after a power
    // cut the name is there as the file is (seen by strace: the calls and their paths).
    void placingSyncsTheFolder()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("template.dot");
        QProcess p;
        p.setProcessEnvironment(m_cli.environment());
        // -f follows child processes, -y prints the path behind each descriptor, and only the
        // listed calls are written to the calls file.
        p.start("strace",
            { "-f", "-y", "-e", "trace=fsync,rename,renameat2,link", "-o", dir.filePath("calls"),
                QStringLiteral(BRINDLEMARK_EXE), "export-template", target });
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitCode(), 0);
        const QString calls = QString::fromUtf8(ReadAll(dir.filePath("calls")));
        // Position of a successful no-replace rename onto the target; a value above zero means it
        // was found.
        const qsizetype renamed = calls.indexOf("\"" + target + "\", RENAME_NOREPLACE) = 0");
        QVERIFY2(renamed > 0, qPrintable(calls));
        // Searches only from the rename onwards for a successful fsync on a descriptor whose path
        // is the target's folder, so a sync before the rename does not count.
        QVERIFY2(calls.indexOf(QRegularExpression(
                                   "fsync\\(\\d+<" + QRegularExpression::escape(dir.path()) + ">\\) = 0"),
                     renamed)
                > renamed,
            qPrintable(calls));
    }

    void exportsTheTemplateAsItIs()
    {
        const QString target = m_out.filePath("mine.dot");
        CliResult r = m_cli.run({ "export-template", target });
        QCOMPARE(r.code, 0);
        // The export must equal the built-in template byte for byte.
        QCOMPARE(ReadAll(target), ReadAll(QStringLiteral(TEMPLATE_FILE)));

        // Never over an existing file without --force.
        QVERIFY(WriteAll(target, "mine"));
        r = m_cli.run({ "export-template", target });
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("already exists"), qPrintable(r.err));
        // The refused run must leave the existing content untouched.
        QCOMPARE(ReadAll(target), QByteArray("mine"));
        QCOMPARE(m_cli.run({ "export-template", target, "--force" }).code, 0);
        QCOMPARE(ReadAll(target), ReadAll(QStringLiteral(TEMPLATE_FILE)));
        QFile::remove(target);
    }
};

// Runs the slots under a core application, with no GUI.
QTEST_GUILESS_MAIN(TestCommandLineUsage)
#include "TestCommandLineUsage.moc"
