#include "cli/CommandLine.h"

#include "cli/Batch.h"
#include "cli/CsvReader.h"
#include "cli/Interruption.h"
#include "cli/NoticeWriter.h"
#include "cli/OutputName.h"
#include "cli/PdfOptions.h"
#include "cli/PrintOption.h"
#include "cli/RegisterCommand.h"
#include "cli/RegisterHook.h"
#include "cli/SharedOffice.h"
#include "cli/Spreadsheet.h"
#include "core/Discipline.h"
#include "core/FileOps.h"
#include "core/NoticeFields.h"
#include "docgen/NoticeExport.h"
#include "docgen/TemplateResource.h"
#include "office/OfficeBackend.h"
#include "office/WordSurface.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <cstdio>
#include <memory>
#include <optional>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kMaxJobs = 64;

const char* const kUsageText = R"(Usage:
  brindlemark
      Starts the window program.
  brindlemark --help
      Shows this text.
  brindlemark --version
      Shows the program's version.

  brindlemark fill --output PATH [--template FILE] [--set NAME=VALUE]... [--force] [--dry-run]
                   [--print [QUEUE]] [--pdf plain|archive] [--sign NAME [--cert-store DIR]
                   [--sign-password-file FILE]] [--level first|second|final|auto]
                   [--offence KEY]...
      Writes one notice to PATH. The format follows PATH's extension:
      .doc, .docx, .odt, .pdf or .rtf. A field not set is left empty.

  brindlemark fill --data FILE --output FOLDER [--format doc|docx|odt|pdf|rtf]
                   [--template FILE] [--jobs N] [--force] [--progress] [--dry-run]
                   [--delimiter ,|;|tab] [--sheet NAME] [--print [QUEUE]]
                   [--pdf plain|archive] [--sign NAME [--cert-store DIR] [--sign-password-file FILE]]
      Writes one notice per data row of FILE into FOLDER, named after the row
      number and the employee's name ("012-John-Smith.doc"). The first row names
      the fields; a missing column leaves its field empty. Default format: doc;
      default jobs: the number of cores, at most 4.

  brindlemark register [list|show|verify|forget|purge] ...
      The register of the notices written; "brindlemark register --help" tells more.
      Without more arguments and with a display: the register's window.

  brindlemark export-template PATH [--force]
      Writes the built-in template to PATH: the same bytes for .dot, converted for
      .doc, .docx, .odt, .pdf and .rtf.

Options:
  --output PATH      the notice, or the folder of a batch
  --set NAME=VALUE   a field's value; once per field
  --data FILE        values separated by commas, semicolons or tabs (.csv, .txt;
                     UTF-8, UTF-16 with a byte-order mark, else Windows-1252), or
                     a spreadsheet (.xlsx, .xls, .ods) read by LibreOffice Calc
  --delimiter C      the separator, instead of the one the header row shows
  --sheet NAME       the spreadsheet's sheet to read; default the first
  --format EXT       the batch's format
  --template FILE    the template to fill instead of your own or the built-in one
  --jobs N           notices made at the same time
  --force            replace files that already exist (never replaced without it)
  --progress         one line per notice written (with the employee's earlier
                     notices in the register), and a closing line; on by
                     default when standard error is a terminal
  --dry-run          reads the data and the template and prints the files it
                     would write and the rows that would fail; writes nothing
  --no-register      do not record the notices in the register
  --level LEVEL      the warning's level, its box ticked: first, second, final,
                     or auto: the next after the employee's warnings in force in
                     the register (none: first; one: second; more: final)
  --offence KEY      an offence, its box ticked; once per offence: tardiness,
                     absenteeism, policy, work, safety, rudeness, other. With
                     --data, both apply to the rows without a Level or Offences
  --print [QUEUE]    print each notice once it is written: on the printer QUEUE,
                     or on the default printer when no name follows
  --pdf KIND         archive: PDF/A-2b, fonts embedded (the default, unless the
                     setting PdfA=0); plain: PDF as the word processor writes it
  --sign NAME        signs every PDF notice with the certificate NAME (its
                     nickname or subject) and its key from an NSS store
  --cert-store DIR   the NSS store (cert9.db, key4.db); default
                     $MOZILLA_CERTIFICATE_FOLDER, else ~/.pki/nssdb
  --sign-password-file FILE
                     the key's password, on FILE's first line; without it the
                     password is asked on the terminal when the store has one

Fields (NAME, and the data's column names, in any letter case):
  EmployeeName, Manager, Department, Infraction, Improvement, Consequences,
  JobTitle, CurrentDate, EmployeeID
The data may also have the columns Level and Offences (keys separated by spaces
or commas).

Without --template the template is your own from ~/.config/brindlemark/ when
there is one, else the built-in one. Temporary files go to a private folder in
$TMPDIR (default /tmp), removed at the end.

Errors: one line each on standard error, "brindlemark: FILE or ROW: what failed:
reason". Exit status: 0 every notice written; 1 some notices failed; 2 a usage
error (nothing written); 128 + the signal when interrupted (Ctrl-C: 130).
)";

const QStringList kFormats { QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("odt"),
    QStringLiteral("pdf"), QStringLiteral("rtf") };

void Print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int UsageError(const QString& message)
{
    Print(stderr, QStringLiteral("brindlemark: %1\nSee \"brindlemark --help\".\n").arg(message));
    return kUsage;
}

constexpr qint64 kMaxTemplateBytes = 50'000'000;
constexpr qint64 kMaxDataBytes = 200'000'000;

// Why the input `path` (the template or the data) cannot be read, before anything reads
// it: a FIFO would wait for a writer for ever, a device never ends. Empty when it can be
// or when it is missing, which the reading reports.
QString InputProblem(const QString& what, const QString& path, qint64 maxBytes)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {}; // the reading says why
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("cannot read the %1 %2: it is a folder").arg(what, path);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("cannot read the %1 %2: it is not a regular file").arg(what, path);
    if (st.st_size > maxBytes)
        return QStringLiteral("cannot read the %1 %2: it is too large (%3 MB; at most %4 MB)")
            .arg(what, path)
            .arg(double(st.st_size) / 1e6, 0, 'f', 1)
            .arg(maxBytes / 1'000'000);
    return {};
}

// The template to fill: `file`, or the user's, or the built-in one. An error when it
// cannot be read.
QString CheckTemplate(const QString& file)
{
    if (!file.isEmpty()) {
        const QString problem = InputProblem(QStringLiteral("template"), file, kMaxTemplateBytes);
        if (!problem.isEmpty())
            return problem;
    }
    try {
        ReadNoticeTemplate(file);
    } catch (const StepError& e) {
        return e.description();
    }
    return {};
}

const QString kRunLock = QStringLiteral("run.lock");

// Removes the private folders of runs that ended without removing them (killed): their
// lock is no longer held. A folder without a lock is one still being set up.
void RemoveStaleRunFolders()
{
    const QDir temp(QDir::tempPath());
    const auto folders = temp.entryInfoList(
        { QStringLiteral("brindlemark-??????") }, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& folder : folders) {
        if (folder.ownerId() != ::getuid())
            continue;
        const QByteArray lock = QFile::encodeName(folder.absoluteFilePath() + QLatin1Char('/') + kRunLock);
        const int fd = ::open(lock.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            QDir(folder.absoluteFilePath()).removeRecursively();
        ::close(fd);
    }
}

// A private folder for one run: temporary files and office profiles, removed at the end.
// Its lock, held while the run or one of its workers lives, tells later runs it is in use.
struct RunFolder
{
    QTemporaryDir dir { QDir::tempPath() + QStringLiteral("/brindlemark-XXXXXX") };
    int lockFd = -1;

    RunFolder()
    {
        RemoveStaleRunFolders();
        if (!dir.isValid())
            return;
        // Locked before it takes its name, so that no other run sees it unlocked. Not
        // closed on exec: the workers hold it too.
        const QByteArray staged = QFile::encodeName(dir.filePath(QStringLiteral(".run.lock")));
        lockFd = ::open(staged.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (lockFd >= 0 && ::flock(lockFd, LOCK_EX) == 0)
            ::rename(staged.constData(), QFile::encodeName(dir.filePath(kRunLock)).constData());
    }
    ~RunFolder()
    {
        if (lockFd >= 0)
            ::close(lockFd);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    QString error() const
    {
        return dir.isValid() ? QString()
                             : QStringLiteral("cannot create a temporary folder in %1: %2")
                                   .arg(QDir::tempPath(), dir.errorString());
    }
    // Points the fill's temporary folder and the office's profiles into this folder.
    void useForOffice() const
    {
        const QString work = dir.path() + QStringLiteral("/work");
        QDir().mkdir(work);
        QFile::setPermissions(work, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("temp", QFile::encodeName(work));
        SharedOffice::install(SharedOffice::profileRoot(dir.path() + QStringLiteral("/office")));
    }
};

void AddCommonOptions(QCommandLineParser& parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption({ QStringLiteral("output"), QString(), QStringLiteral("path") });
    parser.addOption({ QStringLiteral("template"), QString(), QStringLiteral("file") });
    parser.addOption({ QStringLiteral("set"), QString(), QStringLiteral("name=value") });
    parser.addOption({ QStringLiteral("data"), QString(), QStringLiteral("file") });
    parser.addOption({ QStringLiteral("format"), QString(), QStringLiteral("ext") });
    parser.addOption({ QStringLiteral("delimiter"), QString(), QStringLiteral("char") });
    parser.addOption({ QStringLiteral("jobs"), QString(), QStringLiteral("n") });
    parser.addOption({ QStringLiteral("force"), QString() });
    parser.addOption({ QStringLiteral("progress"), QString() });
    parser.addOption({ QStringLiteral("dry-run"), QString() });
    parser.addOption({ QStringLiteral("sheet"), QString(), QStringLiteral("name") });
    parser.addOption({ QStringLiteral("no-register"), QString() });
    parser.addOption({ QStringLiteral("print"), QString(), QStringLiteral("queue") });
    parser.addOption({ QStringLiteral("level"), QString(), QStringLiteral("level") });
    parser.addOption({ QStringLiteral("offence"), QString(), QStringLiteral("key") });
    PdfOptions::add(parser);
}

// The warning's level and offences from `level` and `offences`: an error naming what is
// unknown, or empty.
QString ReadWarning(const QString& level, const QString& offences, QString* levelKey, QStringList* keys)
{
    *levelKey = level.trimmed().compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0
        ? QStringLiteral("auto")
        : Discipline::levelKey(level);
    if (levelKey->isEmpty() && !level.trimmed().isEmpty())
        return QStringLiteral("\"%1\" is not a warning level; the levels are first, second, final and auto")
            .arg(level.trimmed());
    QString unknown;
    *keys = Discipline::parseOffences(offences, &unknown);
    if (!unknown.isEmpty())
        return QStringLiteral("\"%1\" is not an offence; the offences are %2")
            .arg(unknown, Discipline::offences().join(QStringLiteral(", ")));
    return {};
}

// --level and --offence.
QString ReadWarningOptions(const QCommandLineParser& parser, QString* level, QStringList* offences)
{
    if (parser.values(QStringLiteral("level")).size() > 1)
        return QStringLiteral("--level is given twice");
    for (const QString& key : parser.values(QStringLiteral("offence")))
        if (key.trimmed().isEmpty())
            return QStringLiteral("--offence needs a KEY");
    return ReadWarning(parser.value(QStringLiteral("level")),
        parser.values(QStringLiteral("offence")).join(QLatin1Char(',')), level, offences);
}

// Reads and applies the PDF options: a usage error (status 2) or 0.
int UsePdfOptions(const QCommandLineParser& parser, bool pdf, QJsonObject* options)
{
    if (const QString error = PdfOptions::read(parser, pdf, options); !error.isEmpty())
        return UsageError(error);
    if (const QString problem = PdfOptions::apply(*options); !problem.isEmpty()) {
        Print(stderr, QStringLiteral("brindlemark: cannot sign: %1\n").arg(problem));
        return kUsage;
    }
    return kDone;
}

int FillOne(const QCommandLineParser& parser, const QString& printQueue)
{
    for (const char* batchOnly : { "format", "jobs", "progress", "delimiter", "sheet" })
        if (parser.isSet(QLatin1String(batchOnly)))
            return UsageError(QStringLiteral("--%1 needs --data").arg(QLatin1String(batchOnly)));
    NoticeJob job;
    job.target = QFileInfo(parser.value(QStringLiteral("output"))).absoluteFilePath();
    job.templateFile = parser.value(QStringLiteral("template"));
    job.force = parser.isSet(QStringLiteral("force"));
    job.printQueue = printQueue;
    if (const QString error = ReadWarningOptions(parser, &job.level, &job.offences); !error.isEmpty())
        return UsageError(error);
    for (int i = 0; i < NoticeFields::kCount; ++i)
        job.values << QString();
    QList<int> given;
    for (const QString& setting : parser.values(QStringLiteral("set"))) {
        const int eq = setting.indexOf(QLatin1Char('='));
        if (eq < 0)
            return UsageError(QStringLiteral("--set needs NAME=VALUE, not \"%1\"").arg(setting));
        const int field = NoticeFields::indexOf(setting.left(eq));
        if (field < 0)
            return UsageError(QStringLiteral("\"%1\" is not a field; the fields are %2")
                                  .arg(setting.left(eq), NoticeFields::names().join(QStringLiteral(", "))));
        if (given.contains(field))
            return UsageError(QStringLiteral("--set %1 is given twice").arg(NoticeFields::name(field)));
        given << field;
        job.values[field] = setting.mid(eq + 1);
    }
    const QFileInfo target(job.target);
    if (!kFormats.contains(target.suffix().toLower()))
        return UsageError(QStringLiteral("the notice's name must end in .doc, .docx, .odt, .pdf or .rtf: %1")
                              .arg(job.target));
    if (target.isDir())
        return UsageError(QStringLiteral("%1 is a folder; --data makes a batch into a folder").arg(job.target));
    if (!QFileInfo(target.absolutePath()).isDir())
        return UsageError(QStringLiteral("the folder %1 does not exist").arg(target.absolutePath()));
    const QString templateError = CheckTemplate(job.templateFile);
    if (!templateError.isEmpty())
        return UsageError(templateError);
    QJsonObject pdfOptions;
    if (const int status = UsePdfOptions(parser, target.suffix().toLower() == QLatin1String("pdf"), &pdfOptions))
        return status;

    if (parser.isSet(QStringLiteral("dry-run"))) {
        if (!job.force && (target.exists() || target.isSymLink())) {
            Print(stderr, FailureLine(job.target, ExistsFailure(job.target)) + QLatin1Char('\n'));
            return kFailed;
        }
        Print(stdout, job.target + QLatin1Char('\n'));
        return kDone;
    }
    RunFolder run;
    if (!run.error().isEmpty())
        return UsageError(run.error());
    run.useForOffice();
    Interruption::stopPromptly(run.dir.path());
    const std::optional<Failure> failure = WriteNotice(job);
    SharedOffice::shutdown();
    RegisterHook::report(::isatty(STDERR_FILENO));
    if (Interruption::received())
        return Interruption::exitStatus();
    if (failure && IsTemplateFailure(*failure)) {
        Print(stderr, FailureLine(failure->file, *failure) + QLatin1Char('\n'));
        return kUsage;
    }
    if (failure)
        Print(stderr, FailureLine(job.target, *failure) + QLatin1Char('\n'));
    return failure ? kFailed : kDone;
}

int FillBatch(const QCommandLineParser& parser, const QString& printQueue)
{
    if (parser.isSet(QStringLiteral("set")))
        return UsageError(QStringLiteral("--set cannot be used with --data: the values come from the data"));
    const QString dataPath = parser.value(QStringLiteral("data"));
    const QString format = parser.isSet(QStringLiteral("format")) ? parser.value(QStringLiteral("format")).toLower()
                                                                   : QStringLiteral("doc");
    if (!kFormats.contains(format))
        return UsageError(
            QStringLiteral("--format must be doc, docx, odt, pdf or rtf, not \"%1\"").arg(format));

    BatchOptions options;
    options.jobs = std::min(QThread::idealThreadCount(), 4);
    if (parser.isSet(QStringLiteral("jobs"))) {
        bool ok = false;
        options.jobs = parser.value(QStringLiteral("jobs")).toInt(&ok);
        if (!ok || options.jobs < 1 || options.jobs > kMaxJobs)
            return UsageError(QStringLiteral("--jobs must be a number from 1 to %1").arg(kMaxJobs));
    }
    options.jobs = std::max(options.jobs, 1);
    options.force = parser.isSet(QStringLiteral("force"));
    options.printQueue = printQueue;
    options.progress = parser.isSet(QStringLiteral("progress")) || ::isatty(STDERR_FILENO);
    options.templateFile = parser.value(QStringLiteral("template"));
    if (!options.templateFile.isEmpty())
        options.templateFile = QFileInfo(options.templateFile).absoluteFilePath();

    const QString dataProblem = InputProblem(QStringLiteral("data"), dataPath, kMaxDataBytes);
    if (!dataProblem.isEmpty())
        return UsageError(dataProblem);
    // Made before the data is read: a spreadsheet is read by an office of its own there.
    auto run = std::make_unique<RunFolder>();
    if (!run->error().isEmpty())
        return UsageError(run->error());
    QByteArray bytes;
    if (Spreadsheet::isSpreadsheet(dataPath)) {
        QString error;
        if (!Spreadsheet::read(dataPath, parser.value(QStringLiteral("sheet")), run->dir.path(), &bytes, &error))
            return Interruption::received() ? Interruption::exitStatus()
                                            : UsageError(QStringLiteral("cannot read the data %1: %2").arg(dataPath, error));
    } else {
        if (parser.isSet(QStringLiteral("sheet")))
            return UsageError(QStringLiteral("--sheet is for a spreadsheet (.xlsx, .xls, .ods)"));
        QFile data(dataPath);
        if (!data.open(QIODevice::ReadOnly))
            return UsageError(QStringLiteral("cannot read the data %1: %2").arg(dataPath, data.errorString()));
        bytes = data.readAll();
    }
    QChar delimiter;
    if (parser.isSet(QStringLiteral("delimiter"))) {
        const QString given = parser.value(QStringLiteral("delimiter"));
        if (given == QLatin1String("tab") || given == QLatin1String("\\t") || given == QLatin1String("\t"))
            delimiter = QLatin1Char('\t');
        else if (given == QLatin1String(",") || given == QLatin1String(";"))
            delimiter = given.front();
        else
            return UsageError(QStringLiteral("--delimiter must be \",\", \";\" or tab, not \"%1\"").arg(given));
    }
    std::vector<CsvRecord> records;
    QString error;
    QString note;
    if (Spreadsheet::isSpreadsheet(dataPath))
        delimiter = QLatin1Char(','); // as the office wrote it
    if (!ParseCsv(bytes, &records, &error, delimiter, &note))
        return UsageError(QStringLiteral("cannot read the data %1: %2").arg(dataPath, error));
    if (records.empty())
        return UsageError(QStringLiteral("the data %1 has no header row naming the fields").arg(dataPath));
    // A separator at the end of every line, as some programs save: no column follows it.
    QStringList& header = records.front().values;
    int trailing = 0;
    while (header.size() > 1 && header.back().trimmed().isEmpty())
        header.removeLast(), ++trailing;
    if (trailing > 0)
        for (CsvRecord& record : records)
            while (record.values.size() > header.size() && record.values.back().trimmed().isEmpty())
                record.values.removeLast();

    QString defaultLevel;
    QStringList defaultOffences;
    if (const QString error = ReadWarningOptions(parser, &defaultLevel, &defaultOffences); !error.isEmpty())
        return UsageError(error);
    // Past the nine fields: the warning's two columns.
    const int levelColumn = NoticeFields::kCount;
    const int offencesColumn = NoticeFields::kCount + 1;
    std::vector<int> columnField;
    for (const QString& column : records.front().values) {
        int field = NoticeFields::indexOf(column.trimmed());
        if (column.trimmed().compare(QLatin1String("Level"), Qt::CaseInsensitive) == 0)
            field = levelColumn;
        else if (column.trimmed().compare(QLatin1String("Offences"), Qt::CaseInsensitive) == 0)
            field = offencesColumn;
        if (field < 0)
            return UsageError(QStringLiteral(
                "the column \"%1\" of %2 names no field; the fields are %3, Level and Offences")
                                  .arg(column, dataPath, NoticeFields::names().join(QStringLiteral(", "))));
        if (std::find(columnField.begin(), columnField.end(), field) != columnField.end())
            return UsageError(QStringLiteral("the column \"%1\" of %2 appears twice").arg(column, dataPath));
        columnField.push_back(field);
    }

    const QString templateError = CheckTemplate(options.templateFile);
    if (!templateError.isEmpty())
        return UsageError(templateError);
    if (const int status = UsePdfOptions(parser, format == QLatin1String("pdf"), &options.pdf))
        return status;

    const QString folder = parser.value(QStringLiteral("output"));
    const QFileInfo folderInfo(folder);
    if (folderInfo.exists() && !folderInfo.isDir())
        return UsageError(QStringLiteral("%1 is not a folder").arg(folder));

    std::vector<BatchRow> rows;
    std::vector<QString> tooLong;
    for (size_t r = 1; r < records.size(); ++r) {
        BatchRow row;
        row.number = int(r);
        for (int i = 0; i < NoticeFields::kCount + 2; ++i)
            row.values << QString();
        const QStringList& values = records[r].values;
        for (int c = 0; c < values.size() && c < int(columnField.size()); ++c)
            row.values[columnField[size_t(c)]] = values[c];
        const QString level = row.values.takeAt(levelColumn);
        const QString offences = row.values.takeAt(levelColumn);
        row.level = defaultLevel;
        row.offences = defaultOffences;
        if (!level.trimmed().isEmpty() || !offences.trimmed().isEmpty()) {
            QString rowLevel;
            QStringList rowOffences;
            if (const QString error = ReadWarning(level, offences, &rowLevel, &rowOffences); !error.isEmpty())
                return UsageError(QStringLiteral("row %1 of %2: %3").arg(row.number).arg(dataPath, error));
            if (!level.trimmed().isEmpty())
                row.level = rowLevel;
            if (!offences.trimmed().isEmpty())
                row.offences = rowOffences;
        }
        row.fileName = NoticeFileName(row.number, row.values[0], format, int(records.size()) - 1);
        if (values.size() > int(columnField.size()))
            tooLong.push_back(FailureLine(QStringLiteral("row %1 (%2)").arg(row.number).arg(row.fileName),
                Failure { QStringLiteral("make the notice"), row.fileName,
                    QStringLiteral("it has %1 values but the header names %2 columns")
                        .arg(values.size())
                        .arg(columnField.size()) }));
        else
            rows.push_back(row);
    }

    if (parser.isSet(QStringLiteral("dry-run"))) {
        // What a run would write, and the rows it would fail; nothing is made.
        if (!note.isEmpty())
            Print(stderr, QStringLiteral("brindlemark: %1: %2\n").arg(dataPath, note));
        for (const QString& line : tooLong)
            Print(stderr, line + QLatin1Char('\n'));
        const QString base = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/');
        int taken = 0;
        for (const BatchRow& row : rows) {
            const QFileInfo target(base + row.fileName);
            if (!options.force && (target.exists() || target.isSymLink())) {
                ++taken;
                Print(stderr,
                    FailureLine(QStringLiteral("row %1 (%2)").arg(row.number).arg(row.fileName),
                        ExistsFailure(target.filePath()))
                        + QLatin1Char('\n'));
            } else {
                Print(stdout, target.filePath() + QLatin1Char('\n'));
            }
        }
        return tooLong.empty() && taken == 0 ? kDone : kFailed;
    }

    if (!QDir().mkpath(folder))
        return UsageError(QStringLiteral("cannot create the folder %1").arg(folder));
    options.folder = QFileInfo(folder).absoluteFilePath();
    options.privateFolder = run->dir.path();
    if (!note.isEmpty())
        Print(stderr, QStringLiteral("brindlemark: %1: %2\n").arg(dataPath, note));
    for (const QString& line : tooLong)
        Print(stderr, line + QLatin1Char('\n'));
    const int status = RunBatch(rows, options);
    return status == kDone && !tooLong.empty() ? kFailed : status;
}

int ExportTemplate(const QStringList& positional, bool force)
{
    if (positional.size() != 1)
        return UsageError(QStringLiteral("export-template needs one PATH"));
    const QString target = QFileInfo(positional.front()).absoluteFilePath();
    const QString suffix = QFileInfo(target).suffix().toLower();
    if (suffix != QLatin1String("dot") && !kFormats.contains(suffix))
        return UsageError(
            QStringLiteral("the template's name must end in .dot, .doc, .docx, .odt, .pdf or .rtf: %1").arg(target));
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
        return UsageError(QStringLiteral("the folder %1 does not exist").arg(QFileInfo(target).absolutePath()));
    if (!force && (QFileInfo(target).exists() || QFileInfo(target).isSymLink())) {
        Print(stderr, FailureLine(target, ExistsFailure(target)) + QLatin1Char('\n'));
        return kFailed;
    }

    Interruption::stopPromptly(QString()); // a run folder left behind goes at the next run
    std::optional<Failure> failure;
    // Outlives the office, which writes into its profile there until it has ended.
    std::unique_ptr<RunFolder> run;
    QTemporaryFile staged(FileOps::StagedName(target));
    try {
        const QByteArray bytes = ReadTemplateResource();
        if (!staged.open())
            throw StepError(Failure { QStringLiteral("write"), target, staged.errorString() });
        staged.close();
        if (suffix == QLatin1String("dot")) {
            FileOps::WriteFile(bytes, staged.fileName());
        } else {
            run = std::make_unique<RunFolder>();
            if (!run->error().isEmpty())
                throw StepError(Failure { QStringLiteral("write"), target, run->error() });
            run->useForOffice();
            const QString source = qEnvironmentVariable("temp") + QStringLiteral("/template.dot");
            FileOps::WriteFile(bytes, source);
            const std::optional<int> format = ExportFormatFor(target);
            Word::Application app = Word::CreateObject(QStringLiteral("Word.Application"));
            Word::Document doc = app.Documents().Open(source, Word::Missing, true);
            doc.SaveAs(staged.fileName(), format.value_or(Word::wdFormatDocument97));
            doc.Close();
            app.quit();
            SharedOffice::shutdown();
        }
        staged.setAutoRemove(false); // PlaceFile removes it either way
        failure = PlaceFile(staged.fileName(), target, force);
    } catch (const StepError& e) {
        SharedOffice::shutdown();
        FileOps::RemoveOfficeLock(staged.fileName()); // an office that failed to write keeps it
        // The hidden name is ours: the user hears of the target.
        failure = e.failure().value_or(Failure { QStringLiteral("write"), target, e.description().section('\n', 0, 0) });
        failure->file = target;
    }
    if (failure) {
        Print(stderr, FailureLine(target, *failure) + QLatin1Char('\n'));
        return kFailed;
    }
    return kDone;
}

// The first argument whose bytes are not UTF-8, its other bytes shown as \xNN; or empty.
QString NotUtf8(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)QString(decode(arg));
        if (!decode.hasError())
            continue;
        QString shown;
        for (int at = 0; at < arg.size();) {
            // A valid UTF-8 sequence as its character, any other byte escaped.
            int length = 1;
            const uchar lead = uchar(arg[at]);
            if (lead >= 0xC2 && lead <= 0xF4)
                length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            QStringDecoder one(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString c = one(arg.mid(at, length));
            if (lead >= 0x80 && (length == 1 || one.hasError() || at + length > arg.size())) {
                shown += QStringLiteral("\\x") + QString::number(lead, 16).toUpper().rightJustified(2, QLatin1Char('0'));
                ++at;
            } else {
                shown += c;
                at += length;
            }
        }
        return shown;
    }
    return {};
}

} // namespace

namespace CommandLine {

int run(int argc, char* argv[], const char* version)
{
    Interruption::install();
    // Qt would read such bytes as U+FFFD and write the file under another name.
    if (const QString bad = NotUtf8(argc, argv); !bad.isEmpty())
        return UsageError(QStringLiteral("\"%1\" is not UTF-8 text; names and values must be").arg(bad));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brindlemark"));
    QCoreApplication::setApplicationVersion(QLatin1String(version));
    const QStringList args = QCoreApplication::arguments();
    const QString command = args.value(1);

    if (command == QLatin1String("__worker")) {
        // Started by a batch: the office profiles' folder, then the template if any.
        SharedOffice::install(args.value(2));
        return RunBatchWorker(args.value(3));
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        Print(stdout, QLatin1String(kUsageText));
        return kDone;
    }
    if (command == QLatin1String("--version")) {
        Print(stdout, QStringLiteral("brindlemark %1\n").arg(QLatin1String(version)));
        return kDone;
    }
    if (command == QLatin1String("register"))
        return RegisterCommand::run(args.mid(2));
    if (command.startsWith(QLatin1Char('-')))
        return UsageError(QStringLiteral("unknown option \"%1\"").arg(command));
    if (command != QLatin1String("fill") && command != QLatin1String("export-template"))
        return UsageError(QStringLiteral("unknown command \"%1\"").arg(command));

    QCommandLineParser parser;
    AddCommonOptions(parser);
    parser.addOption({ { QStringLiteral("h"), QStringLiteral("help") }, QString() });
    QStringList rest = PrintOption::withOptionalValue(args);
    rest.removeAt(1);
    if (!parser.parse(rest))
        return UsageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        Print(stdout, QLatin1String(kUsageText));
        return kDone;
    }

    if (command == QLatin1String("export-template")) {
        for (const char* name : { "output", "template", "set", "data", "format", "jobs", "progress",
                 "delimiter", "dry-run", "sheet", "no-register", "print", "sign", "cert-store",
                 "sign-password-file", "level", "offence" })
            if (parser.isSet(QLatin1String(name)))
                return UsageError(QStringLiteral("export-template takes no --%1").arg(QLatin1String(name)));
        QJsonObject pdfOptions; // --pdf only
        if (const int status = UsePdfOptions(parser, false, &pdfOptions))
            return status;
        return ExportTemplate(parser.positionalArguments(), parser.isSet(QStringLiteral("force")));
    }
    if (parser.isSet(QStringLiteral("no-register")))
        RegisterCommand::turnOffRecording();
    if (!parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("unexpected \"%1\"").arg(parser.positionalArguments().front()));
    if (!parser.isSet(QStringLiteral("output")) || parser.value(QStringLiteral("output")).isEmpty())
        return UsageError(QStringLiteral("fill needs --output"));
    QString printQueue;
    if (parser.isSet(QStringLiteral("print"))) {
        QString error;
        printQueue = PrintOption::queue(parser.value(QStringLiteral("print")), &error);
        if (printQueue.isEmpty())
            return UsageError(error);
    }
    return parser.isSet(QStringLiteral("data")) ? FillBatch(parser, printQueue) : FillOne(parser, printQueue);
}

} // namespace CommandLine
