/*
 * Runs the program's command line: it checks that every argument is UTF-8, then dispatches to
 * worker mode for a batch's sub-processes, help, version, the register command, export-template,
 * or fill. A fill without --data validates its options, fields, target, template and PDF options,
 * then writes one notice. With --data it reads the options and the data, matches columns to
 * fields, builds the rows of its shard, applies the warning level and offences, and can skip rows
 * already made. It then either dry-runs or creates the folder and hands the rows to RunBatch. A
 * locked private RunFolder holds temporary files and office profiles, and later runs remove such
 * folders once the lock is free. Usage errors return 2 before anything is written, failed notices
 * return 1, and an interruption returns its signal status.
 */
#include "cli/CommandLine.h"

#include "cli/Batch.h"
#include "cli/CsvReader.h"
#include "cli/Interruption.h"
#include "cli/NoticeWriter.h"
#include "cli/Output.h"
#include "cli/OutputName.h"
#include "cli/PdfOptions.h"
#include "cli/PrintOption.h"
#include "cli/RegisterCommand.h"
#include "cli/RegisterHook.h"
#include "cli/RowsMade.h"
#include "cli/SharedOffice.h"
#include "cli/Spreadsheet.h"
#include "core/Discipline.h"
#include "core/FileOps.h"
#include "core/NoticeFields.h"
#include "core/SystemError.h"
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
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Output::kDone;
using Output::kFailed;
using Output::kUsage;
using Output::print;
using Output::usageError;
// Upper bound for --jobs, checked in ReadBatchOptions; the default of at most 4 always lies below
// it.
constexpr int kMaxJobs = 64;
// Where MakeRows keeps a row's Level and Offences columns, past the nine fields.
constexpr int kLevelColumn = NoticeFields::kCount;
// MakeRows gives each row kCount + 2 values so that both columns fit, and removes them from the
// values before the row is used, so the notice only ever sees the nine fields.
constexpr int kOffencesColumn = NoticeFields::kCount + 1;

// Printed for "--help" or "-h", both as the first argument and after a command.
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
                   [--template FILE] [--jobs N] [--force] [--resume] [--progress] [--dry-run]
                   [--delimiter ,|;|tab] [--sheet NAME] [--print [QUEUE]]
                   [--pdf plain|archive] [--sign NAME [--cert-store DIR] [--sign-password-file FILE]]
                   [--shard K/N] [--register WHERE] [--level LEVEL] [--offence KEY]...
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
  --sheet NAME       the spreadsheet's sheet to read; default the first visible
  --format EXT       the batch's format
  --template FILE    the template to fill instead of your own or the built-in one
  --jobs N           notices made at the same time
  --force            replace files that already exist (never replaced without it)
  --resume           skip the rows whose notice exists and is recorded as made
                     from the same row (the same command after an interruption)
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
  --register WHERE   the register to record into: a file, or a team's server as
                     postgresql://[user@]host[:port]/dbname (default: the
                     environment's BRINDLEMARK_REGISTER, else the settings' Register)
  --shard K/N        writes only rows K, K+N, K+2N, ... of the data, under the names
                     the whole run gives them: N runs together write every row once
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

// The extensions accepted for a single notice's target, for the batch's --format and, together
// with .dot, for export-template.
const QStringList kFormats { QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("odt"),
    QStringLiteral("pdf"), QStringLiteral("rtf") };

// Enforced by InputProblem from the file's size before anything reads it.
constexpr qint64 kMaxTemplateBytes = 50'000'000;
constexpr qint64 kMaxDataBytes = 200'000'000;

// Why the input `path` (the template or the data) cannot be read, before anything reads
// it: a FIFO would wait for a writer for ever, a device never ends. Empty when it can be
// or when it is missing, which the reading reports.
QString InputProblem(const QString& what, const QString& path, qint64 maxBytes)
{
    // stat follows symbolic links, so a link to a regular file passes and a link to a FIFO or a
    // folder is refused.
    struct stat st
    {
    };
    // A missing or unreachable path is left to the reading, which reports it with its own reason.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {}; // the reading says why
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("cannot read the %1 %2: it is a folder").arg(what, path);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("cannot read the %1 %2: it is not a regular file").arg(what, path);
    // For example, a 52,345,678-byte template gives "52.3 MB; at most 50 MB".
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
    // With no file named there is no path to stat; ReadNoticeTemplate picks the user's or the
    // built-in template itself.
    if (!file.isEmpty()) {
        const QString problem = InputProblem(QStringLiteral("template"), file, kMaxTemplateBytes);
        if (!problem.isEmpty())
            return problem;
    }
    // The template is read in full here, so a broken template becomes a usage error (status 2)
    // before any notice or run folder is made.
    try {
        ReadNoticeTemplate(file);
    } catch (const StepError& e) {
        return e.description();
    }
    return {};
}

// The lock's final name; it is created as ".run.lock" and renamed only once it is locked, see
// RunFolder.
const QString kRunLock = QStringLiteral("run.lock");

// Removes the private folders of runs that ended without removing them (killed): their
// lock is no longer held. A folder without a lock is one still being set up.
void RemoveStaleRunFolders()
{
    // QDir::tempPath honours TMPDIR and falls back to /tmp, as the usage text says.
    const QDir temp(QDir::tempPath());
    // The six '?' match the six X of RunFolder's QTemporaryDir pattern; NoSymLinks keeps a link in
    // the temporary folder from steering the removal elsewhere.
    const auto folders = temp.entryInfoList(
        { QStringLiteral("brindlemark-??????") }, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& folder : folders) {
        // Only the current user's folders are touched; another user's runs are left alone.
        if (folder.ownerId() != ::getuid())
            continue;
        const QByteArray lock = QFile::encodeName(folder.absoluteFilePath() + QLatin1Char('/') + kRunLock);
        // O_NOFOLLOW refuses a lock that is a symbolic link. A folder without a readable run.lock
        // is either still being set up or not a run folder, and it is skipped.
        const int fd = ::open(lock.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // LOCK_NB fails while the run or any worker that inherited its descriptor still lives.
        // Getting the lock means nobody holds it, so the folder is removed while the lock is held
        // and closed afterwards.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            QDir(folder.absoluteFilePath()).removeRecursively();
        ::close(fd);
    }
}

// A private folder for one run: temporary files and office profiles, removed at the end.
// Its lock, held while the run or one of its workers lives, tells later runs it is in use.
struct RunFolder
{
    // QTemporaryDir removes the folder and everything in it when the RunFolder is destroyed.
    QTemporaryDir dir { QDir::tempPath() + QStringLiteral("/brindlemark-XXXXXX") };
    // Stays -1 when the lock could not be made. The folder then has no run.lock and later runs
    // leave it alone.
    int lockFd = -1;

    RunFolder()
    {
        // Runs at every construction, so each run clears what killed runs left behind before it
        // makes its own folder.
        RemoveStaleRunFolders();
        if (!dir.isValid())
            return;
        // Locked before it takes its name, so that no other run sees it unlocked. Not
        // closed on exec: the workers hold it too.
        const QByteArray staged = QFile::encodeName(dir.filePath(QStringLiteral(".run.lock")));
        // O_EXCL in a folder made a moment ago: the file cannot already exist or be a planted
        // link.
        lockFd = ::open(staged.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        // Until the rename RemoveStaleRunFolders finds no run.lock and skips the folder; after it,
        // the name points to a file that is already locked. If open or flock fails, the rename
        // does not happen and the folder simply looks unfinished to other runs.
        if (lockFd >= 0 && ::flock(lockFd, LOCK_EX) == 0)
            ::rename(staged.constData(), QFile::encodeName(dir.filePath(kRunLock)).constData());
    }
    // Closing releases only this process's hold, and workers keep the lock until they exit. The
    // dir member is destroyed after this body, so the lock is dropped before the folder is
    // removed.
    ~RunFolder()
    {
        if (lockFd >= 0)
            ::close(lockFd);
    }
    // A copy would close the same lock descriptor twice and remove the folder twice.
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    QString error() const
    {
        // Empty when the folder exists; callers turn a non-empty text into a usage error.
        return dir.isValid() ? QString()
                             : QStringLiteral("cannot create a temporary folder in %1: %2")
                                   .arg(QDir::tempPath(), dir.errorString());
    }
    // Points the fill's temporary folder and the office's profiles into this folder.
    void useForOffice() const
    {
        // A mkdir on a folder that already exists fails harmlessly, so calling this twice on the
        // same RunFolder is harmless.
        const QString work = dir.path() + QStringLiteral("/work");
        QDir().mkdir(work);
        // Owner-only, since the fill keeps fixed file names in it.
        QFile::setPermissions(work, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The fill reads its temporary folder from this variable; ExportTemplate reads it back to
        // place its template.dot.
        qputenv("temp", QFile::encodeName(work));
        // The office profiles go under the run folder's "office" subfolder and are removed with
        // it.
        SharedOffice::install(SharedOffice::profileRoot(dir.path() + QStringLiteral("/office")));
    }
};

// Registered for both fill and export-template. Parsing therefore accepts every option for either
// command, and run() then refuses the ones export-template does not take. ParseAsLongOptions makes
// "-output" mean the same as "--output".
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
    parser.addOption({ QStringLiteral("resume"), QString() });
    parser.addOption({ QStringLiteral("progress"), QString() });
    parser.addOption({ QStringLiteral("dry-run"), QString() });
    parser.addOption({ QStringLiteral("sheet"), QString(), QStringLiteral("name") });
    parser.addOption({ QStringLiteral("no-register"), QString() });
    parser.addOption({ QStringLiteral("register"), QString(), QStringLiteral("location") });
    parser.addOption({ QStringLiteral("shard"), QString(), QStringLiteral("k/n") });
    parser.addOption({ QStringLiteral("print"), QString(), QStringLiteral("queue") });
    parser.addOption({ QStringLiteral("level"), QString(), QStringLiteral("level") });
    parser.addOption({ QStringLiteral("offence"), QString(), QStringLiteral("key") });
    // Adds the PDF and signing options, which run() refuses by name for export-template and which
    // are read later by PdfOptions::read.
    PdfOptions::add(parser);
}

// The warning's level and offences from `level` and `offences`: an error naming what is
// unknown, or empty.
QString ReadWarning(const QString& level, const QString& offences, QString* levelKey, QStringList* keys)
{
    *levelKey = level.trimmed().compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0
        ? QStringLiteral("auto")
        : Discipline::levelKey(level);
    // "auto" is kept as written and resolved later from the register. An empty level yields an
    // empty key with no error; only non-empty text that levelKey does not know is refused.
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
    // Without this check an empty --offence "" would vanish in the join below and pass as no
    // offence at all.
    for (const QString& key : parser.values(QStringLiteral("offence")))
        if (key.trimmed().isEmpty())
            return QStringLiteral("--offence needs a KEY");
    // The offences are joined with commas into the same form a data row's Offences column takes,
    // so both go through one parser.
    return ReadWarning(parser.value(QStringLiteral("level")),
        parser.values(QStringLiteral("offence")).join(QLatin1Char(',')), level, offences);
}

// Each row's Level and Offences columns (MakeRows keeps them as written) as keys, or the
// options' where a row has none: a usage error naming the row and the unknown word.
int ApplyWarnings(const QCommandLineParser& parser, const QString& dataPath, std::vector<BatchRow>* rows)
{
    QString level;
    QStringList offences;
    // The options are checked first, so a bad --level or --offence is reported even when every row
    // has its own columns.
    if (const QString error = ReadWarningOptions(parser, &level, &offences); !error.isEmpty())
        return usageError(error);
    for (BatchRow& row : *rows) {
        const QString rowLevel = row.level;
        // MakeRows leaves a one-element list holding the column's text, and the join gives that
        // text back unchanged.
        const QString rowOffences = row.offences.join(QLatin1Char(' '));
        QString levelKey;
        QStringList keys;
        // One unknown word in any row stops the whole batch with status 2, before anything is
        // written.
        if (const QString error = ReadWarning(rowLevel, rowOffences, &levelKey, &keys); !error.isEmpty())
            return usageError(QStringLiteral("%1 of %2: %3").arg(row.who(), dataPath, error));
        // A row's own non-empty column wins, and a blank one takes the options'. For example, with
        // --level second a row whose Level is empty gets "second", and one with "final" keeps its
        // own key.
        row.level = rowLevel.trimmed().isEmpty() ? level : levelKey;
        row.offences = rowOffences.trimmed().isEmpty() ? offences : keys;
    }
    return kDone;
}

// Reads and applies the PDF options: a usage error (status 2) or 0.
int UsePdfOptions(const QCommandLineParser& parser, bool pdf, QJsonObject* options)
{
    // Unreadable or conflicting options are a usage error in the usual "brindlemark:" form.
    if (const QString error = PdfOptions::read(parser, pdf, options); !error.isEmpty())
        return usageError(error);
    // A signing problem found when the options are applied (certificate, key or password) also
    // exits with 2, but its line starts with "cannot sign".
    if (const QString problem = PdfOptions::apply(*options); !problem.isEmpty()) {
        print(stderr, QStringLiteral("brindlemark: cannot sign: %1\n").arg(problem));
        return kUsage;
    }
    return kDone;
}

// Why nothing can be written in `folder`, made when missing (`*missing`): empty when it can be.
QString FolderProblem(const QString& folder, bool* missing = nullptr)
{
    // Walks up to the nearest existing ancestor. For example, with only /srv existing, /srv/out/a
    // gives existing = /srv and *missing = true, and the error reads "cannot create the folder".
    const QString path = QFileInfo(folder).absoluteFilePath();
    QString existing = path;
    // The loop stops at the root, whose absolutePath is itself, so it always ends.
    while (!QFileInfo::exists(existing) && QFileInfo(existing).absolutePath() != existing)
        existing = QFileInfo(existing).absolutePath();
    if (missing)
        *missing = existing != path;
    int err = 0;
    // If the nearest existing path is a file, nothing can be made below it, so the error is
    // reported as ENOTDIR.
    if (!QFileInfo(existing).isDir())
        err = ENOTDIR;
    else if (::access(QFile::encodeName(existing).constData(), W_OK | X_OK) != 0)
        err = errno;
    if (err == 0)
        return {};
    return existing == path
        ? QStringLiteral("cannot write in the folder %1: %2").arg(folder, SystemErrorText(err))
        : QStringLiteral("cannot create the folder %1: %2").arg(folder, SystemErrorText(err));
}

// Makes `folder` and its missing parents; empty, or why it could not.
QString MakeFolder(const QString& folder)
{
    // Goes parent first, by recursion up to the first existing folder, and then creates each
    // missing level on the way back.
    const QString path = QFileInfo(folder).absoluteFilePath();
    if (QFileInfo(path).isDir())
        return {};
    if (const QString parent = QFileInfo(path).absolutePath(); parent != path)
        if (const QString problem = MakeFolder(parent); !problem.isEmpty())
            return problem;
    // EEXIST is accepted because another process, such as a parallel shard, may have made the
    // folder in between; the 0777 mode is narrowed by the umask.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0 && errno != EEXIST)
        return QStringLiteral("cannot create the folder %1: %2").arg(folder, SystemErrorText(errno));
    return {};
}

// Writes a single notice. Every check that can fail as a usage error happens before the run folder
// and the office are started.
int FillOne(const QCommandLineParser& parser, const QString& printQueue)
{
    // These options only make sense for a batch, so naming one without --data is refused before
    // anything else is checked.
    for (const char* batchOnly : { "format", "jobs", "progress", "delimiter", "sheet", "resume", "shard" })
        if (parser.isSet(QLatin1String(batchOnly)))
            return usageError(QStringLiteral("--%1 needs --data").arg(QLatin1String(batchOnly)));
    NoticeJob job;
    // Made absolute so that every message names the full path.
    job.target = QFileInfo(parser.value(QStringLiteral("output"))).absoluteFilePath();
    job.templateFile = parser.value(QStringLiteral("template"));
    job.force = parser.isSet(QStringLiteral("force"));
    job.printQueue = printQueue;
    if (const QString error = ReadWarningOptions(parser, &job.level, &job.offences); !error.isEmpty())
        return usageError(error);
    // One empty value per field; fields not given with --set stay empty in the notice.
    for (int i = 0; i < NoticeFields::kCount; ++i)
        job.values << QString();
    QList<int> given;
    for (const QString& setting : parser.values(QStringLiteral("set"))) {
        const int eq = setting.indexOf(QLatin1Char('='));
        if (eq < 0)
            return usageError(QStringLiteral("--set needs NAME=VALUE, not \"%1\"").arg(setting));
        // NAME is everything before the first '='.
        const int field = NoticeFields::indexOf(setting.left(eq));
        if (field < 0)
            return usageError(QStringLiteral("\"%1\" is not a field; the fields are %2")
                                  .arg(setting.left(eq), NoticeFields::names().join(QStringLiteral(", "))));
        // `given` catches the same field set twice, which the parser allows because --set may
        // repeat.
        if (given.contains(field))
            return usageError(QStringLiteral("--set %1 is given twice").arg(NoticeFields::name(field)));
        given << field;
        // Everything after the first '=' is kept, so "Infraction=a=b" gives the value "a=b", and
        // "Manager=" gives an empty value.
        job.values[field] = setting.mid(eq + 1);
    }
    const QFileInfo target(job.target);
    // The target's extension picks the format, in any letter case.
    if (!kFormats.contains(target.suffix().toLower()))
        return usageError(QStringLiteral("the notice's name must end in .doc, .docx, .odt, .pdf or .rtf: %1")
                              .arg(job.target));
    if (target.isDir())
        return usageError(
            QStringLiteral("%1 is a folder; --data makes a batch into a folder").arg(job.target));
    // Unlike a batch, a single notice never creates its folder.
    if (!QFileInfo(target.absolutePath()).isDir())
        return usageError(QStringLiteral("the folder %1 does not exist").arg(target.absolutePath()));
    // Checked after the options, so option mistakes are reported first.
    const QString templateError = CheckTemplate(job.templateFile);
    if (!templateError.isEmpty())
        return usageError(templateError);
    QJsonObject pdfOptions;
    // The PDF options are read with the knowledge of whether the target is a PDF.
    if (const int status
        = UsePdfOptions(parser, target.suffix().toLower() == QLatin1String("pdf"), &pdfOptions))
        return status;

    // The dry run performs the same checks a write would, without starting an office.
    if (parser.isSet(QStringLiteral("dry-run"))) {
        if (const QString problem = FolderProblem(target.absolutePath()); !problem.isEmpty()) {
            Output::say(problem);
            return kFailed;
        }
        // isSymLink also catches a dangling link, which exists() reports as missing and which
        // would otherwise be written through.
        if (!job.force && (target.exists() || target.isSymLink())) {
            print(stderr, FailureLine(job.target, ExistsFailure(job.target)) + QLatin1Char('\n'));
            return kFailed;
        }
        print(stdout, job.target + QLatin1Char('\n'));
        return kDone;
    }
    // Made only for a real write; the RunFolder is destroyed, and the folder removed, when FillOne
    // returns.
    RunFolder run;
    if (!run.error().isEmpty())
        return usageError(run.error());
    run.useForOffice();
    Interruption::stopPromptly(run.dir.path());
    const std::optional<Failure> failure = WriteNotice(job);
    // The office is shut down before the results are reported and before the RunFolder's
    // destruction removes its profile.
    SharedOffice::shutdown();
    RegisterHook::report(::isatty(STDERR_FILENO));
    // An interruption outranks the notice's own result and gives 128 plus the signal.
    if (Interruption::received())
        return Interruption::exitStatus();
    // A failure in the template is the user's input, so it exits with 2 and names the template's
    // file instead of the target.
    if (failure && IsTemplateFailure(*failure)) {
        print(stderr, FailureLine(failure->file, *failure) + QLatin1Char('\n'));
        return kUsage;
    }
    if (failure)
        print(stderr, FailureLine(job.target, *failure) + QLatin1Char('\n'));
    return failure ? kFailed : kDone;
}

// The batch's options from the command line: kDone, or a usage error's status.
int ReadBatchOptions(
    const QCommandLineParser& parser, const QString& printQueue, BatchOptions* options, QString* format)
{
    // Each row supplies all nine values, so --set has nothing left to fill.
    if (parser.isSet(QStringLiteral("set")))
        return usageError(QStringLiteral("--set cannot be used with --data: the values come from the data"));
    *format = parser.isSet(QStringLiteral("format")) ? parser.value(QStringLiteral("format")).toLower()
                                                     : QStringLiteral("doc");
    if (!kFormats.contains(*format))
        return usageError(
            QStringLiteral("--format must be doc, docx, odt, pdf or rtf, not \"%1\"").arg(*format));
    // The default is the core count, capped at 4.
    options->jobs = std::min(QThread::idealThreadCount(), 4);
    if (parser.isSet(QStringLiteral("jobs"))) {
        bool ok = false;
        options->jobs = parser.value(QStringLiteral("jobs")).toInt(&ok);
        if (!ok || options->jobs < 1 || options->jobs > kMaxJobs)
            return usageError(QStringLiteral("--jobs must be a number from 1 to %1").arg(kMaxJobs));
    }
    // Keeps at least one job even if idealThreadCount reports zero or less.
    options->jobs = std::max(options->jobs, 1);
    options->force = parser.isSet(QStringLiteral("force"));
    // --resume decides what to skip from the register's records, which --no-register turns off and
    // which --force would ignore by replacing files anyway.
    if (parser.isSet(QStringLiteral("resume"))
        && (options->force || parser.isSet(QStringLiteral("no-register"))))
        return usageError(QStringLiteral("--resume goes by the register's records: not with --%1")
                              .arg(options->force ? QStringLiteral("force") : QStringLiteral("no-register")));
    options->printQueue = printQueue;
    // Progress lines are on whenever standard error is a terminal, even without --progress.
    options->progress = parser.isSet(QStringLiteral("progress")) || ::isatty(STDERR_FILENO);
    options->templateFile = parser.value(QStringLiteral("template"));
    if (!options->templateFile.isEmpty())
        options->templateFile = QFileInfo(options->templateFile).absoluteFilePath();
    return kDone;
}

// The data as read: its records, and how its text was read when that was not as UTF-8.
struct BatchData
{
    QString path;
    // Chooses which number messages use for a row: the sheet's row or the file's line.
    bool sheet = false; // a spreadsheet: its rows are named by the sheet's row numbers
    std::vector<CsvRecord> records;
    // How the text was decoded when it was not UTF-8; FillBatch prints it as one line.
    QString note;
};

// The separator --delimiter gives, null without it; false when it names none.
bool GivenDelimiter(const QCommandLineParser& parser, QChar* delimiter)
{
    // Without the option the delimiter stays null, and ParseCsv takes the separator from the
    // header row.
    if (!parser.isSet(QStringLiteral("delimiter")))
        return true;
    const QString given = parser.value(QStringLiteral("delimiter"));
    // A tab can be given as the word, as a backslash and "t" typed literally, or as a real tab
    // character.
    if (given == QLatin1String("tab") || given == QLatin1String("\\t") || given == QLatin1String("\t"))
        *delimiter = QLatin1Char('\t');
    else if (given == QLatin1String(",") || given == QLatin1String(";"))
        *delimiter = given.front();
    else
        return false;
    return true;
}

// Reads the data's records: a spreadsheet through an office of its own in `run`'s folder.
int ReadData(const QCommandLineParser& parser, const RunFolder& run, BatchData* data)
{
    data->sheet = Spreadsheet::isSpreadsheet(data->path);
    QChar delimiter;
    // An invalid --delimiter is reported before the check on whether the data is text or a
    // spreadsheet.
    if (!GivenDelimiter(parser, &delimiter))
        return usageError(QStringLiteral("--delimiter must be \",\", \";\" or tab, not \"%1\"")
                              .arg(parser.value(QStringLiteral("delimiter"))));
    if (data->sheet && parser.isSet(QStringLiteral("delimiter")))
        return usageError(
            QStringLiteral("--delimiter is for text data (.csv, .txt): a spreadsheet has its columns"));
    if (!data->sheet && parser.isSet(QStringLiteral("sheet")))
        return usageError(QStringLiteral("--sheet is for a spreadsheet (.xlsx, .xls, .ods)"));
    QString error;
    if (data->sheet) {
        // The spreadsheet is read by an office in the run folder. If Ctrl-C stops it, the exit is
        // the signal status, not a usage error.
        if (!Spreadsheet::read(
                data->path, parser.value(QStringLiteral("sheet")), run.dir.path(), &data->records, &error))
            return Interruption::received()
                ? Interruption::exitStatus()
                : usageError(QStringLiteral("cannot read the data %1: %2").arg(data->path, error));
    } else {
        QFile file(data->path);
        if (!file.open(QIODevice::ReadOnly))
            return usageError(
                QStringLiteral("cannot read the data %1: %2").arg(data->path, file.errorString()));
        // The whole file is read at once, which InputProblem has limited to 200 MB.
        if (!ParseCsv(file.readAll(), &data->records, &error, delimiter, &data->note))
            return usageError(QStringLiteral("cannot read the data %1: %2").arg(data->path, error));
    }
    // A file with no records at all has no header to match columns against.
    if (data->records.empty())
        return usageError(QStringLiteral("the data %1 has no header row naming the fields").arg(data->path));
    // A separator at the end of every line, as some programs save: no column follows it.
    QStringList& header = data->records.front().values;
    int trailing = 0;
    // At least one header cell is kept. For example, the header "Name,Manager," has three cells;
    // the empty last one is removed, and trailing becomes 1.
    while (header.size() > 1 && header.back().trimmed().isEmpty())
        header.removeLast(), ++trailing;
    if (trailing > 0)
        for (CsvRecord& record : data->records)
            while (record.values.size() > header.size() && record.values.back().trimmed().isEmpty())
                record.values.removeLast();
    return kDone;
}

// The field a column's name means, written as people write it ("Employee Name",
// "employee_id", "Date"): letters and digits alone, in any case; -1 for none.
int ColumnField(const QString& column)
{
    // Keeps only letters and digits, case-folded: "Employee Name" and "employee_id" become
    // "employeename" and "employeeid".
    auto bare = [](const QString& text) {
        QString kept;
        for (const QChar c : text)
            if (c.isLetterOrNumber())
                kept += c.toCaseFolded();
        return kept;
    };
    const QString name = bare(column);
    // The warning's two columns, past the nine fields.
    if (name == QLatin1String("level") || name == QLatin1String("warninglevel"))
        return kLevelColumn;
    if (name == QLatin1String("offences") || name == QLatin1String("offenses"))
        return kOffencesColumn;
    for (int field = 0; field < NoticeFields::kCount; ++field)
        if (name == bare(NoticeFields::name(field)) || name == bare(NoticeFields::meaning(field)))
            return field;
    return -1;
}

// Which field each column fills (-1: none, said in one line); a usage error when a field
// has two columns or no column names one.
int MatchColumns(const BatchData& data, std::vector<int>* columnField)
{
    QStringList ignored;
    // columnField receives one entry per header cell, in order, so cell c of any record maps
    // through columnField[c].
    for (const QString& column : data.records.front().values) {
        const int field = ColumnField(column);
        // Two columns naming the same field, Level and Offences included, would leave it unclear
        // which one fills it.
        if (field >= 0 && std::find(columnField->begin(), columnField->end(), field) != columnField->end())
            return usageError(QStringLiteral("the column \"%1\" of %2 appears twice").arg(column, data.path));
        // Blank header cells are ignored silently, while named ones that match nothing are listed
        // in one line.
        if (field < 0 && !column.trimmed().isEmpty())
            ignored << QStringLiteral("\"%1\"").arg(column.trimmed());
        columnField->push_back(field);
    }
    // Only a header where no cell matches anything fails; a header with just Level or Offences
    // passes, since those indices are not negative.
    if (std::all_of(columnField->begin(), columnField->end(), [](int field) { return field < 0; }))
        return usageError(QStringLiteral("no column of %1 names a field; the fields are %2")
                              .arg(data.path, NoticeFields::names().join(QStringLiteral(", "))));
    if (!ignored.isEmpty())
        Output::say(QStringLiteral("%1: %2 %3 no field and %4 ignored; the fields are %5")
                        .arg(data.path, ignored.join(QStringLiteral(", ")),
                            ignored.size() == 1 ? QStringLiteral("names") : QStringLiteral("name"),
                            ignored.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                            NoticeFields::names().join(QStringLiteral(", "))));
    return kDone;
}

// What a spreadsheet shows for a cell whose formula failed: "#DIV/0!", "Err:502".
bool IsErrorCell(const QString& value)
{
    // Compiled once. The whole trimmed value must match, so text that merely contains "#N/A" is
    // kept as text.
    static const QRegularExpression error(
        QStringLiteral("^(#(DIV/0!|VALUE!|REF!|NAME\\?|N/A|NUM!|NULL!)|Err:\\d{3})$"));
    return error.match(value.trimmed()).hasMatch();
}

// Which rows this run writes, from --shard K/N: rows K, K+N, K+2N, ...; false when the
// option names none.
bool ReadShard(const QCommandLineParser& parser, int* shard, int* shards)
{
    if (!parser.isSet(QStringLiteral("shard")))
        return true;
    // At most six digits per number keeps toInt from overflowing.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d{1,6})/(\\d{1,6})$"))
                                          .match(parser.value(QStringLiteral("shard")).trimmed());
    *shard = m.captured(1).toInt();
    *shards = m.captured(2).toInt();
    return m.hasMatch() && *shards >= 1 && *shard >= 1 && *shard <= *shards;
}

// The rows to make, and the lines of the rows that fail before any is made: those of
// shard `shard` of `shards`.
void MakeRows(const BatchData& data, const std::vector<int>& columnField, const QString& format, int shard,
    int shards, std::vector<BatchRow>* rows, QStringList* failing)
{
    // The count of data rows in the whole file, the header excluded, whatever the shard.
    const int last = int(data.records.size()) - 1;
    for (int r = 1; r <= last; ++r) {
        // N runs anywhere write every row once, under the whole run's names.
        if ((r - shard) % shards != 0)
            continue;
        const CsvRecord& record = data.records[size_t(r)];
        BatchRow row;
        row.number = r;
        // Messages name the sheet's row number for a spreadsheet and the file's line for text
        // data.
        row.shown = data.sheet ? record.row : record.line;
        // Nine field slots plus the Level and Offences slots at kLevelColumn and kOffencesColumn.
        for (int i = 0; i < NoticeFields::kCount + 2; ++i)
            row.values << QString();
        const QStringList& values = record.values;
        QString errorCell;
        // Cells past the header's width are not mapped, and a shorter record leaves the remaining
        // fields empty.
        for (int c = 0; c < values.size() && c < int(columnField.size()); ++c) {
            if (columnField[size_t(c)] < 0)
                continue;
            row.values[columnField[size_t(c)]] = values[c];
            // Only the first failed formula found in a row is reported.
            if (data.sheet && errorCell.isEmpty() && IsErrorCell(values[c]))
                errorCell = QStringLiteral("the cell \"%1\" holds the error %2")
                                .arg(data.records.front().values[c].trimmed(), values[c].trimmed());
        }
        // As written; ApplyWarnings reads them.
        row.offences = QStringList { row.values.takeAt(kOffencesColumn) };
        row.level = row.values.takeAt(kLevelColumn);
        // The name uses the row's number, the first field and the whole file's row count, so each
        // shard gives a row the same name the whole run would.
        row.fileName = NoticeFileName(row.number, row.values[0], format, last);
        // Too many values replaces any error-cell message as the row's reason.
        if (values.size() > int(columnField.size()))
            errorCell = QStringLiteral("it has %1 values but the header names %2 columns")
                            .arg(values.size())
                            .arg(columnField.size());
        // Failing rows never reach the workers; FillBatch prints their lines before the run
        // starts.
        if (errorCell.isEmpty())
            rows->push_back(row);
        else
            failing->push_back(FailureLine(
                row.who(), Failure { QStringLiteral("make the notice"), row.fileName, errorCell }));
    }
}

// --resume: leaves out the rows an earlier run made, said in one line.
void SkipRowsMade(const QString& folder, std::vector<BatchRow>* rows)
{
    // Rows are matched by absolute path, so a relative --output gives the same result as an
    // absolute one.
    const QString base = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/');
    RowsMade earlier;
    const auto made = std::remove_if(rows->begin(), rows->end(),
        [&](const BatchRow& row) { return earlier.holds(base + row.fileName, row.values); });
    const auto skipped = rows->end() - made;
    rows->erase(made, rows->end());
    if (skipped > 0)
        Output::say(QStringLiteral("%1 %2 made before (--resume)")
                        .arg(skipped)
                        .arg(skipped == 1 ? QStringLiteral("row was") : QStringLiteral("rows were")));
}

// What a run would write, and the rows it would fail; nothing is made.
int DryRunBatch(
    const std::vector<BatchRow>& rows, const QStringList& failing, const QString& folder, bool force)
{
    // As a run would fail: a folder it cannot make is a usage error, one it cannot write
    // in fails every row.
    bool missing = false;
    // A missing folder the run could not create is a usage error, as MakeFolder would make it one.
    // A folder that exists but cannot be written in returns 1.
    if (const QString problem = FolderProblem(folder, &missing); !problem.isEmpty()) {
        if (missing)
            return usageError(problem);
        Output::say(problem);
        return kFailed;
    }
    for (const QString& line : failing)
        Output::line(line);
    const QString base = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/');
    int taken = 0;
    for (const BatchRow& row : rows) {
        const QFileInfo target(base + row.fileName);
        // Each existing target counts as a failure, just as the real run would refuse to replace
        // it.
        if (!force && (target.exists() || target.isSymLink())) {
            ++taken;
            Output::line(FailureLine(row.who(), ExistsFailure(target.filePath())));
        } else {
            print(stdout, target.filePath() + QLatin1Char('\n'));
        }
    }
    // Returns 0 only when no row failed before the run and no target is already taken.
    return failing.empty() && taken == 0 ? kDone : kFailed;
}

// Runs the batch. Checks on the options and the data come before the template, PDF and output
// checks, and nothing is written before the dry-run branch.
int FillBatch(const QCommandLineParser& parser, const QString& printQueue)
{
    BatchOptions options;
    QString format;
    if (const int status = ReadBatchOptions(parser, printQueue, &options, &format))
        return status;
    BatchData data;
    data.path = parser.value(QStringLiteral("data"));
    // Refuses a FIFO, a device or an oversized file before the run folder is made.
    if (const QString problem = InputProblem(QStringLiteral("data"), data.path, kMaxDataBytes);
        !problem.isEmpty())
        return usageError(problem);
    // Made before the data is read: a spreadsheet is read by an office of its own there.
    auto run = std::make_unique<RunFolder>();
    if (!run->error().isEmpty())
        return usageError(run->error());
    if (const int status = ReadData(parser, *run, &data))
        return status;
    std::vector<int> columnField;
    if (const int status = MatchColumns(data, &columnField))
        return status;
    // Checked after the data, so mistakes in the data are reported first.
    if (const QString problem = CheckTemplate(options.templateFile); !problem.isEmpty())
        return usageError(problem);
    if (const int status = UsePdfOptions(parser, format == QLatin1String("pdf"), &options.pdf))
        return status;
    const QString folder = parser.value(QStringLiteral("output"));
    // A missing folder is fine here; it is created later, or only checked in a dry run.
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
        return usageError(QStringLiteral("%1 is not a folder").arg(folder));

    int shard = 1;
    int shards = 1;
    if (!ReadShard(parser, &shard, &shards))
        return usageError(QStringLiteral("--shard needs K/N with 1 <= K <= N, as in 2/4, not \"%1\"")
                              .arg(parser.value(QStringLiteral("shard"))));
    std::vector<BatchRow> rows;
    QStringList failing;
    // The shard is applied here, so rows of other shards are neither built nor checked.
    MakeRows(data, columnField, format, shard, shards, &rows, &failing);
    // Applied after MakeRows, so rows that already failed are not checked for Level and Offences.
    if (const int status = ApplyWarnings(parser, data.path, &rows))
        return status;
    // Done before the dry run, so a dry run with --resume lists only what would still be made.
    if (parser.isSet(QStringLiteral("resume")))
        SkipRowsMade(folder, &rows);
    if (!data.note.isEmpty())
        Output::say(QStringLiteral("%1: %2").arg(data.path, data.note));
    if (parser.isSet(QStringLiteral("dry-run")))
        return DryRunBatch(rows, failing, folder, options.force);

    // The folder is only created for a real run, never for a dry run.
    if (const QString problem = MakeFolder(folder); !problem.isEmpty())
        return usageError(problem);
    options.folder = QFileInfo(folder).absoluteFilePath();
    options.privateFolder = run->dir.path();
    // Rows that failed while being built are printed before the workers start.
    for (const QString& line : failing)
        Output::line(line);
    const int status = RunBatch(rows, options);
    // A run that wrote every row it was given still returns 1 when rows failed before it started;
    // an interruption status passes through unchanged.
    return status == kDone && !failing.empty() ? kFailed : status;
}

int ExportTemplate(const QStringList& positional, bool force)
{
    // Takes exactly one positional argument, the target path.
    if (positional.size() != 1)
        return usageError(QStringLiteral("export-template needs one PATH"));
    const QString target = QFileInfo(positional.front()).absoluteFilePath();
    const QString suffix = QFileInfo(target).suffix().toLower();
    // .dot is accepted only here: it is the built-in template's own format, written byte for byte.
    if (suffix != QLatin1String("dot") && !kFormats.contains(suffix))
        return usageError(
            QStringLiteral("the template's name must end in .dot, .doc, .docx, .odt, .pdf or .rtf: %1")
                .arg(target));
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
        return usageError(
            QStringLiteral("the folder %1 does not exist").arg(QFileInfo(target).absolutePath()));
    // As with a notice, a dangling link counts as an existing target.
    if (!force && (QFileInfo(target).exists() || QFileInfo(target).isSymLink())) {
        print(stderr, FailureLine(target, ExistsFailure(target)) + QLatin1Char('\n'));
        return kFailed;
    }

    Interruption::stopPromptly(QString()); // a run folder left behind goes at the next run
    std::optional<Failure> failure;
    // Outlives the office, which writes into its profile there until it has ended.
    std::unique_ptr<RunFolder> run;
    // The output is staged under a separate name and moved onto the target by PlaceFile.
    QTemporaryFile staged(FileOps::StagedName(target));
    try {
        const QByteArray bytes = ReadTemplateResource();
        // Opened only to create the staged file, then closed so that the office or WriteFile can
        // write to it by name.
        if (!staged.open())
            throw StepError(Failure { QStringLiteral("write"), target, staged.errorString() });
        staged.close();
        if (suffix == QLatin1String("dot")) {
            FileOps::WriteFile(bytes, staged.fileName());
        } else {
            // A RunFolder and an office are only needed when the template has to be converted.
            run = std::make_unique<RunFolder>();
            if (!run->error().isEmpty())
                throw StepError(Failure { QStringLiteral("write"), target, run->error() });
            run->useForOffice();
            // Reads back the "temp" folder useForOffice has just set.
            const QString source = qEnvironmentVariable("temp") + QStringLiteral("/template.dot");
            FileOps::WriteFile(bytes, source);
            // An extension ExportFormatFor does not map falls back to the Word 97 .doc format.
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
        // The office is shut down on failure too, before the RunFolder is destroyed.
        SharedOffice::shutdown();
        FileOps::RemoveOfficeLock(staged.fileName()); // an office that failed to write keeps it
        // The hidden name is ours: the user hears of the target.
        failure = e.failure().value_or(
            Failure { QStringLiteral("write"), target, e.description().section('\n', 0, 0) });
        failure->file = target;
    }
    if (failure) {
        print(stderr, FailureLine(target, *failure) + QLatin1Char('\n'));
        return kFailed;
    }
    return kDone;
}

// The first argument whose bytes are not UTF-8, its other bytes shown as \xNN; or empty.
QString NotUtf8(int argc, char* argv[])
{
    // argv[0], the program's own path, is not checked.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // The whole argument is decoded once, only to see whether it has an error; a stateless
        // decoder keeps arguments from affecting each other.
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)QString(decode(arg));
        if (!decode.hasError())
            continue;
        QString shown;
        for (int at = 0; at < arg.size();) {
            // A valid UTF-8 sequence as its character, any other byte escaped.
            int length = 1;
            const uchar lead = uchar(arg[at]);
            // Only 0xC2 to 0xF4 can start a multi-byte sequence; any other byte at or above 0x80
            // is taken alone and escaped.
            if (lead >= 0xC2 && lead <= 0xF4)
                length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            QStringDecoder one(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString c = one(arg.mid(at, length));
            // For example, "caf" followed by the byte E9 at the end: E9 starts a three-byte
            // sequence that runs past the end, so the result shows "caf\xE9". Bytes below 0x80
            // always pass through as they are.
            if (lead >= 0x80 && (length == 1 || one.hasError() || at + length > arg.size())) {
                shown += QStringLiteral("\\x")
                    + QString::number(lead, 16).toUpper().rightJustified(2, QLatin1Char('0'));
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
    // Installed first, so an interruption is caught from the very start.
    Interruption::install();
    // Qt would read such bytes as U+FFFD and write the file under another name.
    if (const QString bad = NotUtf8(argc, argv); !bad.isEmpty())
        return usageError(QStringLiteral("\"%1\" is not UTF-8 text; names and values must be").arg(bad));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brindlemark"));
    QCoreApplication::setApplicationVersion(QLatin1String(version));
    const QStringList args = QCoreApplication::arguments();
    const QString command = args.value(1);

    // Checked before any option parsing: argument 2 is the office profiles' folder and argument 3
    // the template, which may be empty.
    if (command == QLatin1String("__worker")) {
        // Started by a batch: the office profiles' folder, then the template if any.
        SharedOffice::install(args.value(2));
        return RunBatchWorker(args.value(3));
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        print(stdout, QLatin1String(kUsageText));
        return kDone;
    }
    if (command == QLatin1String("--version")) {
        print(stdout, QStringLiteral("brindlemark %1\n").arg(QLatin1String(version)));
        return kDone;
    }
    if (command == QLatin1String("register"))
        return RegisterCommand::run(args.mid(2));
    // Any other leading option is unknown, since the other options only follow a command.
    if (command.startsWith(QLatin1Char('-')))
        return usageError(QStringLiteral("unknown option \"%1\"").arg(command));
    if (command != QLatin1String("fill") && command != QLatin1String("export-template"))
        return usageError(QStringLiteral("unknown command \"%1\"").arg(command));

    QCommandLineParser parser;
    AddCommonOptions(parser);
    // "-h" and "--help" are also accepted after the command.
    parser.addOption({ { QStringLiteral("h"), QStringLiteral("help") }, QString() });
    // The arguments are prepared for --print's optional queue name before parsing.
    QStringList rest = PrintOption::withOptionalValue(args);
    // Removes the command word and keeps argv[0], which QCommandLineParser::parse treats as the
    // program's name.
    rest.removeAt(1);
    if (!parser.parse(rest))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        print(stdout, QLatin1String(kUsageText));
        return kDone;
    }
    // Only --set and --offence may come more than once: which of two others wins would be
    // a guess.
    for (const QString& name : parser.optionNames())
        if (name != QLatin1String("set") && name != QLatin1String("offence")
            && parser.values(name).size() > 1)
            return usageError(QStringLiteral("--%1 is given twice").arg(name));

    // export-template accepts only --force and --pdf; everything else that parsed is refused here.
    if (command == QLatin1String("export-template")) {
        for (const char* name : { "output", "template", "set", "data", "format", "jobs", "progress",
                 "delimiter", "dry-run", "sheet", "no-register", "register", "shard", "print", "sign",
                 "cert-store", "resume", "sign-password-file", "level", "offence" })
            if (parser.isSet(QLatin1String(name)))
                return usageError(QStringLiteral("export-template takes no --%1").arg(QLatin1String(name)));
        QJsonObject pdfOptions; // --pdf only
        // --pdf is read and applied as for a fill that does not produce a PDF.
        if (const int status = UsePdfOptions(parser, false, &pdfOptions))
            return status;
        return ExportTemplate(parser.positionalArguments(), parser.isSet(QStringLiteral("force")));
    }
    // The register settings apply to both kinds of fill, and a bad register location stops the run
    // before any reading starts.
    if (parser.isSet(QStringLiteral("no-register")))
        RegisterCommand::turnOffRecording();
    if (parser.isSet(QStringLiteral("register"))) {
        const QString error = RegisterCommand::useRegister(parser.value(QStringLiteral("register")));
        if (!error.isEmpty())
            return usageError(error);
    }
    // fill takes no positional arguments.
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected \"%1\"").arg(parser.positionalArguments().front()));
    if (!parser.isSet(QStringLiteral("output")) || parser.value(QStringLiteral("output")).isEmpty())
        return usageError(QStringLiteral("fill needs --output"));
    QString printQueue;
    if (parser.isSet(QStringLiteral("print"))) {
        QString error;
        // An empty queue means the value was refused, and `error` says why.
        printQueue = PrintOption::queue(parser.value(QStringLiteral("print")), &error);
        if (printQueue.isEmpty())
            return usageError(error);
    }
    // --data alone chooses between a batch and a single notice.
    return parser.isSet(QStringLiteral("data")) ? FillBatch(parser, printQueue) : FillOne(parser, printQueue);
}

} // namespace CommandLine
