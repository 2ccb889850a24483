/*
 * Runs the "register" subcommands from the command line. run first takes every --register option
 * out of the arguments and passes each to useRegister. It then picks the subcommand, "list" when
 * none is given, and hands the remaining arguments to one handler. Each handler parses its own
 * options, opens a NoticeRegister at NoticeRecording::registerPath() and writes results to stdout
 * and problems to stderr through Output. Each handler returns kDone, kFailed or UsageError's
 * status. Most handlers call Exists before reading, so that a register file not yet made counts as
 * empty rather than as an error.
 */
#include "cli/RegisterCommand.h"

#include "cli/Output.h"
#include "core/Clock.h"
#include "core/Discipline.h"
#include "core/NoticeFields.h"
#include "core/Settings.h"
#include "register/NoticeRecording.h"
#include "register/NoticeRegister.h"
#include "register/RegisterExport.h"
#include "register/RegisterKeyring.h"
#include "register/RegisterOutbox.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace {

using Output::kDone;
using Output::kFailed;

// run prints this text whole for "--help" or "-h" as the command, or when "--help" appears
// anywhere after it. The options it lists are the ones the handlers below parse.
const char* const kUsageText = R"(Usage:
  brindlemark register
      With a display: the register's window. Without one: the same as "list".
  brindlemark register list [--employee TEXT] [--since DATE] [--until DATE] [--active]
                            [--format table|csv|json]
      The notices recorded, newest first, with their warning level, status (issued,
      acknowledged, refused, appealed, upheld, withdrawn, expired) and expiry. TEXT is
      a part of the employee's name or ID, in any letter case; DATE is YYYY-MM-DD (the
      day the notice was recorded). --active: only warnings still in force.
  brindlemark register mark N acknowledged|refused|appealed|upheld|withdrawn
                            [--on DATE] [--witness NAME] [--copy FILE]
      Records what became of notice N, on DATE (default today), as a record of its
      own after it. refused needs the witness who signed; upheld and withdrawn need an
      earlier appealed. --copy keeps a scanned signed copy beside the register and
      records its SHA-256.
  brindlemark register show N
      Record N whole.
  brindlemark register verify
      Checks that no record was changed, added or deleted outside the program (its newest
      included), and that every recorded file is still there unchanged. One line per
      finding and a summary; exit status 0 when all is intact, 1 otherwise.
  brindlemark register forget --employee ID-OR-NAME [--dry-run]
      Removes every record of the employee whose ID or whole name this is, in any letter
      case (its erasure), also from the outbox, and clears the fields the window keeps when
      they are this employee's. Lists the notice files, which it does not delete. A record
      of the removal (how many, by whom, when; not whose) keeps the register verifiable.
  brindlemark register purge --older-than AGE [--dry-run]
      Removes the records older than AGE: a number and m (months), y (years) or d (days),
      as in 24m. A record of the removal is kept.
  brindlemark register sync
      Records the notices that wait in the outbox (the register was busy or away when
      they were saved).
  brindlemark register init
      Makes the register, or brings it up to date. On a server, run once by the
      database's owner: it also makes the roles brindlemark_manager (records notices,
      reads their own), brindlemark_hr (reads every notice) and brindlemark_admin
      (forget and purge), and what the server enforces.
  brindlemark register push FILE
      Sends every notice of the register file FILE into this register, keeping each
      record's time and file hash; a notice sent before is not sent again.

Every command takes --register WHERE: a register file, or a team's register on a
PostgreSQL server, postgresql://[user@]host[:port]/dbname[?sslmode=...]. Without it:
the environment's BRINDLEMARK_REGISTER, else the settings' Register, else
~/.local/share/brindlemark/register.sqlite ($XDG_DATA_HOME). Passwords come from
libpq's own places (~/.pgpass, a service file, PGPASSWORD), never from the address.
Every notice written is recorded unless "fill --no-register" is given or the settings
store holds Register=0.
)";

// Every argument problem goes through here, so the message names the register command. Its return
// value is the exit status run hands back.
int UsageError(const QString& message)
{
    return Output::usageError(message, QStringLiteral("register"));
}

// Picks singular or plural from the count: Records(1) gives "1 record", Records(0) gives "0
// records".
QString Records(qint64 n)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("record") : QStringLiteral("records"));
}

// Same rule as Records: Files(1) gives "1 file", Files(3) gives "3 files".
QString Files(qint64 n)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

// Used after a register call has returned false. It prints the register's path and its error text
// to stderr, then returns kFailed.
int Failure(const NoticeRegister& reg)
{
    Output::print(stderr,
        QStringLiteral("brindlemark: cannot read the register %1: %2\n").arg(reg.path(), reg.error()));
    return kFailed;
}

// One line of a table cell: line breaks as spaces, at most `width` characters.
QString Cell(const QString& text, int width)
{
    QString t = text.simplified();
    // Clips to width - 1 characters plus an ellipsis, so the result is exactly width long: with
    // width 6, "Written" becomes "Writt…".
    if (t.size() > width)
        t = t.left(width - 1) + QChar(0x2026);
    return t;
}

// Builds a plain-text table with one row per record. Removals, marks and notices each fill the
// same ten columns in their own way, so every row lines up under the same headings.
QString Table(const QList<RegisterRecord>& records)
{
    const QStringList heads { QStringLiteral("No."), QStringLiteral("Date"), QStringLiteral("Employee"),
        QStringLiteral("ID"), QStringLiteral("Department"), QStringLiteral("Level"), QStringLiteral("Status"),
        QStringLiteral("Expires"), QStringLiteral("Infraction"), QStringLiteral("File") };
    // Per-column maximum lengths, in the order of heads, which Cell applies to each cell. The File
    // column's 200 leaves paths almost whole.
    const int limits[] = { 8, 10, 28, 12, 18, 6, 12, 10, 30, 200 };
    QList<QStringList> rows;
    for (const RegisterRecord& r : records) {
        // A removal row puts the removed count in the Employee column and the removal's reason in
        // the Infraction column.
        if (r.kind == RegisterRecord::kRemoval)
            rows << QStringList { QString::number(r.id), r.localDate,
                QStringLiteral("(removal of %1)").arg(Records(r.removedCount)), QString(), QString(),
                QString(), QString(), QString(), r.removalReason, QString() };
        else if (r.kind == RegisterRecord::kMark)
            rows << QStringList { QString::number(r.id), r.localDate,
                QStringLiteral("(No. %1 %2 %3)").arg(r.markedId).arg(r.mark, r.markDate), QString(),
                QString(), QString(), QString(), QString(),
                r.witness.isEmpty() ? QString() : QStringLiteral("witness: ") + r.witness, r.copyPath };
        else
            rows << QStringList { QString::number(r.id), r.localDate, r.employeeName(), r.employeeId(),
                r.values.value(2), r.level, r.status, NoticeRegister::expiryOf(r).toString(Qt::ISODate),
                r.values.value(3), r.filePath };
    }
    QList<int> widths;
    // Each width is the larger of the heading and the longest clipped cell, so padding matches
    // what is actually printed.
    for (int c = 0; c < heads.size(); ++c) {
        int w = heads[c].size();
        for (const QStringList& row : rows)
            w = std::max(w, int(Cell(row[c], limits[c]).size()));
        widths << w;
    }
    QString out;
    auto line = [&](const QStringList& cells) {
        QStringList padded;
        for (int c = 0; c < cells.size(); ++c)
            padded << (c + 1 < cells.size() ? Cell(cells[c], limits[c]).leftJustified(widths[c])
                                            : Cell(cells[c], limits[c]));
        out += padded.join(QStringLiteral("  ")) + QLatin1Char('\n');
    };
    line(heads);
    for (const QStringList& row : rows)
        line(row);
    return out;
}

// A server's register always is; a file's only once a notice was recorded.
bool Exists(const NoticeRegister& reg)
{
    // Handlers check this before reading, so a file register that does not exist yet is reported
    // as empty or absent instead of as a read failure.
    return RegisterStore::exists(reg.path());
}

bool ParseDate(const QString& text, QString* date)
{
    const QDate d = QDate::fromString(text, Qt::ISODate);
    // QDate's parse alone is not enough: the length check also demands the ten characters of
    // YYYY-MM-DD. On failure *date is left as it was.
    if (!d.isValid() || text.size() != 10)
        return false;
    *date = d.toString(Qt::ISODate);
    return true;
}

// Turns the options into a NoticeRegister::Filter, reads the matching records and prints them as a
// table, CSV or indented JSON.
int List(const QStringList& args)
{
    QCommandLineParser parser;
    // Lets a single dash act like a double one, so "-since" is read as "--since".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption({ QStringLiteral("employee"), QString(), QStringLiteral("text") });
    parser.addOption({ QStringLiteral("since"), QString(), QStringLiteral("date") });
    parser.addOption({ QStringLiteral("until"), QString(), QStringLiteral("date") });
    parser.addOption({ QStringLiteral("format"), QString(), QStringLiteral("format") });
    parser.addOption({ QStringLiteral("active"), QString() });
    // QCommandLineParser::parse treats the first element as the program name, so an empty one is
    // put in front of the real arguments.
    if (!parser.parse(QStringList { QString() } + args))
        return UsageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("unexpected \"%1\"").arg(parser.positionalArguments().front()));
    NoticeRegister::Filter filter;
    filter.employee = parser.value(QStringLiteral("employee"));
    filter.noticesOnly = false; // a removal is shown where it happened
    filter.activeOnly = parser.isSet(QStringLiteral("active"));
    // Both date options share one check. The pointer picks which filter field a valid date is
    // written into.
    for (const char* name : { "since", "until" }) {
        if (!parser.isSet(QLatin1String(name)))
            continue;
        QString* date = name == QByteArray("since") ? &filter.sinceDate : &filter.untilDate;
        if (!ParseDate(parser.value(QLatin1String(name)), date))
            return UsageError(QStringLiteral("--%1 needs a date as YYYY-MM-DD, not \"%2\"")
                                  .arg(QLatin1String(name), parser.value(QLatin1String(name))));
    }
    const QString format = parser.isSet(QStringLiteral("format")) ? parser.value(QStringLiteral("format"))
                                                                  : QStringLiteral("table");
    // Without --format the table is used. Any other value than the three named is a usage error.
    if (format != QLatin1String("table") && format != QLatin1String("csv") && format != QLatin1String("json"))
        return UsageError(QStringLiteral("--format must be table, csv or json, not \"%1\"").arg(format));

    NoticeRegister reg(NoticeRecording::registerPath());
    QList<RegisterRecord> records;
    // With no register the list stays empty. The table then prints only its heading line, and JSON
    // prints an empty array.
    if (!Exists(reg)) {
        // Nothing recorded yet: an empty list, not an error.
    } else if (!reg.list(filter, &records)) {
        return Failure(reg);
    }

    if (format == QLatin1String("table")) {
        Output::print(stdout, Table(records));
    } else if (format == QLatin1String("csv")) {
        const QByteArray csv = RecordsCsv(records);
        std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout);
    } else {
        QJsonArray array;
        for (const RegisterRecord& r : records) {
            QJsonObject o;
            // Each JSON object holds the RecordFields pairs plus the record number and file size.
            // "expiry" is added only for notices, and "marked" only when markedId is non-zero.
            for (const auto& f : RecordFields(r))
                o.insert(f.first, f.second);
            o.insert(QStringLiteral("record"), r.id);
            o.insert(QStringLiteral("size"), r.fileSize);
            if (r.kind == RegisterRecord::kNotice)
                o.insert(QStringLiteral("expiry"), NoticeRegister::expiryOf(r).toString(Qt::ISODate));
            if (r.markedId)
                o.insert(QStringLiteral("marked"), r.markedId);
            array.append(o);
        }
        Output::print(stdout, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
    }
    return kDone;
}

int Show(const QStringList& args)
{
    // Exactly one argument is accepted. It must parse as an integer of at least 1, so "0", "-3"
    // and "abc" are rejected before the register is opened.
    if (args.size() != 1)
        return UsageError(QStringLiteral("show needs one record number"));
    bool ok = false;
    const qint64 id = args.front().toLongLong(&ok);
    if (!ok || id < 1)
        return UsageError(QStringLiteral("\"%1\" is not a record number").arg(args.front()));
    NoticeRegister reg(NoticeRecording::registerPath());
    RegisterRecord r;
    if (!Exists(reg) || !reg.find(id, &r)) {
        // A read failure on an existing register is reported as such. A missing register, or a
        // lookup that failed with no error text, both print "holds no record".
        if (!reg.error().isEmpty() && Exists(reg))
            return Failure(reg);
        Output::print(stderr, QStringLiteral("brindlemark: the register holds no record %1\n").arg(id));
        return kFailed;
    }
    QString out;
    for (const auto& f : RecordFields(r)) {
        QString value = f.second;
        // Continuation lines of a multi-line value are indented two spaces, so they stay under
        // their field's name.
        value.replace(QLatin1Char('\n'), QStringLiteral("\n  "));
        out += f.first + QStringLiteral(": ") + value + QLatin1Char('\n');
    }
    Output::print(stdout, out);
    return kDone;
}

// Prints each finding on its own line, then a summary. Exits kDone only when there are no
// findings.
int Verify(const QStringList& args)
{
    if (!args.isEmpty())
        return UsageError(QStringLiteral("verify takes no arguments"));
    NoticeRegister reg(NoticeRecording::registerPath());
    if (!Exists(reg)) {
        // Even when the register is absent, the keyring's anchor records how far it had got. A
        // lastId above 0 means records existed once, so their absence is a failure rather than
        // "nothing to check".
        const RegisterKeyring::Head anchored = RegisterKeyring::anchor(reg.path());
        if (anchored.lastId > 0) {
            Output::print(stdout,
                QStringLiteral("No register at %1, but it held %2: it was deleted or moved outside the "
                               "program.\n")
                    .arg(reg.path(), Records(anchored.lastId)));
            return kFailed;
        }
        Output::print(stdout, QStringLiteral("No register yet at %1: nothing to check.\n").arg(reg.path()));
        return kDone;
    }
    NoticeRegister::Verification v;
    if (!reg.verify(&v))
        return Failure(reg);
    QString out;
    for (const auto& f : v.findings)
        out += f.text + QLatin1Char('\n');
    // Builds the summary. With 12 entries, 3 files, 2 superseded and one finding it reads "12
    // records, 3 files (2 replaced by later notices): 1 finding."
    out += QStringLiteral("%1, %2").arg(Records(v.entries), Files(v.files));
    if (!v.supersededBy.isEmpty())
        out += v.supersededBy.size() == 1
            ? QStringLiteral(" (1 replaced by a later notice)")
            : QStringLiteral(" (%1 replaced by later notices)").arg(v.supersededBy.size());
    out += v.findings.isEmpty()
        ? QStringLiteral(": all intact.\n")
        : QStringLiteral(": %1 %2.\n")
              .arg(v.findings.size())
              .arg(v.findings.size() == 1 ? QStringLiteral("finding") : QStringLiteral("findings"));
    Output::print(stdout, out);
    // The exit status follows the findings alone. Superseded notices do not make it fail.
    return v.findings.isEmpty() ? kDone : kFailed;
}

// "24m", "2y", "90d": the moment that far back.
bool ParseAge(const QString& text, QDateTime* before)
{
    // Accepts 1 to 4 digits followed by a single lower-case m, d or y, after trimming. "24M" and
    // "3w" are rejected. "24m" gives the current local time moved back 24 months.
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("^(\\d{1,4})([mdy])$")).match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const int n = m.captured(1).toInt();
    const QDateTime now = QDateTime::currentDateTime();
    const QChar unit = m.captured(2).front();
    *before = unit == QLatin1Char('m') ? now.addMonths(-n)
        : unit == QLatin1Char('y')     ? now.addYears(-n)
                                       : now.addDays(-n);
    return true;
}

// The window's kept fields hold the forgotten employee: they go too.
bool ClearKeptFields(const QString& key)
{
    // Reads the window's stored value for a field and normalises it with EmployeeKey, the same way
    // the forget key is made.
    const auto kept = [](int field) {
        return EmployeeKey(GetSetting(kSettingsApp, kSettingsSection, NoticeFields::settingsKey(field)));
    };
    // The stored fields are cleared only when the stored ID or the stored name matches. Otherwise
    // nothing is touched and no "cleared" line is printed.
    if (kept(NoticeFields::EmployeeID) != key && kept(NoticeFields::EmployeeName) != key)
        return false;
    // Clears every field the window keeps, not only the ID and the name.
    for (int field = 0; field < NoticeFields::kCount; ++field)
        SaveSetting(kSettingsApp, kSettingsSection, NoticeFields::settingsKey(field), QString());
    // Its result decides whether the "cleared" line is printed, so a failed flush prints nothing.
    return FlushSettings();
}

// One indented line per record for the dry-run listing. Names and IDs are simplified so that each
// record stays on one line.
QString RecordLines(const QList<RegisterRecord>& records)
{
    QString out;
    for (const RegisterRecord& r : records)
        out += QStringLiteral("  No. %1  %2  %3  %4  %5\n")
                   .arg(r.id)
                   .arg(r.localDate, r.employeeName().simplified(), r.employeeId().simplified(), r.filePath);
    return out;
}

// Handles both forget and purge. They differ in the option read, in how records are chosen and in
// the reason the removal record carries.
int Remove(const QString& command, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const bool forget = command == QLatin1String("forget");
    const QString option = forget ? QStringLiteral("employee") : QStringLiteral("older-than");
    parser.addOption({ option, QString(), QStringLiteral("value") });
    parser.addOption({ QStringLiteral("dry-run"), QString() });
    if (!parser.parse(QStringList { QString() } + args))
        return UsageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("unexpected \"%1\"").arg(parser.positionalArguments().front()));
    const QString value = parser.value(option);
    // A missing value, or one made only of whitespace, is a usage error for either command.
    if (!parser.isSet(option) || value.trimmed().isEmpty())
        return UsageError(QStringLiteral("%1 needs --%2").arg(command, option));
    QDateTime before;
    // Only purge parses an age. For forget, before stays a default QDateTime and the stamp derived
    // from it is never consulted by chosen.
    if (!forget && !ParseAge(value, &before))
        return UsageError(
            QStringLiteral("--older-than needs an age such as 24m, 2y or 90d, not \"%1\"").arg(value));
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));

    NoticeRegister reg(NoticeRecording::registerPath());
    RegisterOutbox outbox(reg.path());
    const QString key = EmployeeKey(value);
    const QString stamp = NoticeRegister::utcStamp(before);
    // Chooses outbox entries. For forget, an entry matches when the key of its ID or of its name
    // equals key. For purge, it matches when its recordedUtc string sorts before stamp.
    const auto chosen = [&](const RegisterRecord& r) {
        return forget ? EmployeeKey(r.employeeId()) == key || EmployeeKey(r.employeeName()) == key
                      : r.recordedUtc < stamp;
    };
    QList<RegisterRecord> records;
    const bool exists = Exists(reg);
    // With no register the record list stays empty, but the outbox is still cleaned below.
    if (exists && !(forget ? reg.matching(value, &records) : reg.olderThan(before, &records))) {
        Output::print(stderr,
            QStringLiteral("brindlemark: nothing was removed from the register %1: %2\n")
                .arg(reg.path(), reg.error()));
        return kFailed;
    }
    // A dry run lists only register records, not outbox entries, and returns before anything is
    // removed. No records gives "0 records would be removed."; otherwise a colon is followed by
    // the lines.
    if (dryRun) {
        Output::print(stdout,
            QStringLiteral("%1 would be removed%2\n")
                    .arg(Records(records.size()), records.isEmpty() ? "." : ":")
                + RecordLines(records));
        return kDone;
    }
    // The forget reason does not name the employee. A negative count means nothing was removed.
    const qint64 removed = reg.remove(records,
        forget ? QStringLiteral("erasure of one employee's notices")
               : QStringLiteral("retention: older than %1").arg(value.trimmed()),
        NoticeRecording::login(), NoticeRecording::host());
    if (removed < 0) {
        Output::print(stderr,
            QStringLiteral("brindlemark: nothing was removed from the register %1: %2\n")
                .arg(reg.path(), reg.error()));
        return kFailed;
    }
    // The outbox is cleaned only after the register removal has succeeded. A failed register
    // removal returns earlier and leaves the outbox untouched.
    const int waiting = outbox.remove(chosen);
    QString out = QStringLiteral("%1 removed").arg(Records(removed));
    if (waiting > 0)
        out += QStringLiteral(", and %1 waiting in the outbox").arg(waiting);
    out += QStringLiteral(".\n");
    // When there was no register and nothing was removed from the outbox either, this single line
    // replaces the count.
    if (!exists && removed == 0 && waiting == 0)
        out = QStringLiteral("No register yet at %1: nothing removed.\n").arg(reg.path());
    if (forget) {
        QStringList files;
        // Lists only files that still exist, each path once, even when several records name the
        // same file. The files themselves are never deleted here.
        for (const RegisterRecord& r : records)
            if (QFileInfo::exists(r.filePath) && !files.contains(QStringLiteral("  ") + r.filePath))
                files << QStringLiteral("  ") + r.filePath;
        if (!files.isEmpty())
            out += QStringLiteral("The notices' files are still there; delete them if they must go too:\n")
                + files.join(QLatin1Char('\n')) + QLatin1Char('\n');
        if (ClearKeptFields(key))
            out += QStringLiteral("The fields the window keeps held this employee: they were cleared.\n");
    }
    Output::print(stdout, out);
    // Any note the register gathered during the removal goes to stderr after the result. It does
    // not change the exit status.
    const QString news = reg.takeNews();
    if (!news.isEmpty())
        Output::print(stderr, QStringLiteral("brindlemark: %1\n").arg(news));
    return kDone;
}

// Creates or updates the register through initialize, then prints its outcome text as a sentence.
int Init(const QStringList& args)
{
    if (!args.isEmpty())
        return UsageError(QStringLiteral("init takes no arguments"));
    NoticeRegister reg(NoticeRecording::registerPath());
    QString outcome;
    if (!reg.initialize(&outcome)) {
        Output::print(stderr,
            QStringLiteral("brindlemark: cannot set up the register %1: %2\n").arg(reg.path(), reg.error()));
        return kFailed;
    }
    // Upper-cases the first character and adds a period, so the outcome text reads as a sentence.
    outcome[0] = outcome[0].toUpper();
    Output::print(stdout, outcome + QStringLiteral(".\n"));
    return kDone;
}

// Another register's notices, as they were recorded: their times and file hashes kept,
// each sent once (a record without an origin of its own is known by its hash).
int Push(const QStringList& args)
{
    if (args.size() != 1)
        return UsageError(QStringLiteral("push needs the register file to send"));
    // Made absolute so that the check against the target register compares it as an absolute path.
    const QString from = QFileInfo(args.front()).absoluteFilePath();
    if (!QFileInfo(from).isFile())
        return UsageError(QStringLiteral("%1 is not a register file").arg(args.front()));
    NoticeRegister source(from);
    NoticeRegister::Filter all;
    QList<RegisterRecord> records;
    if (!source.list(all, &records)) {
        Output::print(stderr,
            QStringLiteral("brindlemark: cannot read the register %1: %2\n").arg(from, source.error()));
        return kFailed;
    }
    // list returns newest first. Reversing sends the oldest first, keeping the recorded order in
    // the target.
    std::reverse(records.begin(), records.end()); // oldest first
    NoticeRegister reg(NoticeRecording::registerPath());
    if (reg.path() == from)
        return UsageError(QStringLiteral("%1 is the register it would be sent to").arg(from));
    // Records go to addAll 500 at a time. When a chunk fails, the earlier chunks stay sent and the
    // message says how many went through.
    constexpr int kChunk = 500;
    qint64 sent = 0;
    for (qsizetype at = 0; at < records.size(); at += kChunk) {
        QList<RegisterRecord> chunk = records.mid(at, kChunk);
        for (RegisterRecord& r : chunk) {
            // A record without an origin takes its hash as origin. id is reset to 0, so that after
            // addAll a positive id marks a record actually added.
            if (r.origin.isEmpty())
                r.origin = r.hash;
            r.id = 0;
        }
        if (!reg.addAll(chunk)) {
            Output::print(stderr,
                QStringLiteral("brindlemark: %1 sent; the rest could not be: %2\n")
                    .arg(Records(sent), reg.error()));
            return kFailed;
        }
        for (const RegisterRecord& r : chunk)
            sent += r.id > 0 ? 1 : 0;
    }
    // Whatever was not added counts as already there. For example, 1200 read with 1150 added
    // prints "1150 records sent to … (50 there already)."
    const qint64 known = records.size() - sent;
    Output::print(stdout,
        QStringLiteral("%1 sent to %2%3.\n")
            .arg(Records(sent), reg.path(),
                known > 0 ? QStringLiteral(" (%1 there already)").arg(known) : QString()));
    return kDone;
}

// Builds a mark record for an earlier notice, optionally keeps a signed copy, then adds the mark
// through addMark.
int Mark(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption({ QStringLiteral("on"), QString(), QStringLiteral("date") });
    parser.addOption({ QStringLiteral("witness"), QString(), QStringLiteral("name") });
    parser.addOption({ QStringLiteral("copy"), QString(), QStringLiteral("file") });
    if (!parser.parse(QStringList { QString() } + args))
        return UsageError(parser.errorText());
    const QStringList positional = parser.positionalArguments();
    // Needs exactly two positional arguments: the notice's number and the mark.
    if (positional.size() != 2)
        return UsageError(QStringLiteral("mark needs a record number and one of %1")
                              .arg(Discipline::marks().join(QStringLiteral(", "))));
    bool ok = false;
    RegisterRecord mark;
    mark.markedId = positional[0].toLongLong(&ok);
    if (!ok || mark.markedId < 1)
        return UsageError(QStringLiteral("\"%1\" is not a record number").arg(positional[0]));
    // Lower-cased, so "Refused" is accepted, then checked against Discipline::marks().
    mark.mark = positional[1].toLower();
    if (!Discipline::marks().contains(mark.mark))
        return UsageError(QStringLiteral("\"%1\" is not a mark; the marks are %2")
                              .arg(positional[1], Discipline::marks().join(QStringLiteral(", "))));
    // Whitespace is collapsed. refused is rejected without a witness before the register is
    // opened.
    mark.witness = parser.value(QStringLiteral("witness")).simplified();
    if (mark.mark == QLatin1String("refused") && mark.witness.isEmpty())
        return UsageError(
            QStringLiteral("refused needs --witness NAME: the witness signs when the employee does not"));
    // The mark's date defaults to Clock::today and is replaced only by a valid --on value.
    const QDate today = Clock::today();
    mark.markDate = today.toString(Qt::ISODate);
    if (parser.isSet(QStringLiteral("on")) && !ParseDate(parser.value(QStringLiteral("on")), &mark.markDate))
        return UsageError(QStringLiteral("--on needs a date as YYYY-MM-DD, not \"%1\"")
                              .arg(parser.value(QStringLiteral("on"))));
    const QString copy = parser.value(QStringLiteral("copy"));
    // --copy must name an existing regular file. It is checked before any register is touched.
    if (parser.isSet(QStringLiteral("copy")) && !QFileInfo(copy).isFile())
        return UsageError(QStringLiteral("--copy needs a file: %1 is none").arg(copy));

    NoticeRegister reg(NoticeRecording::registerPath());
    // Without a register there is no notice to mark, so this fails rather than making one.
    if (!Exists(reg)) {
        Output::print(
            stderr, QStringLiteral("brindlemark: the register holds no notice %1\n").arg(mark.markedId));
        return kFailed;
    }
    bool made = false; // the copy was made here: removed again when the mark is not recorded
    if (!copy.isEmpty()) {
        QString error;
        // A server's register keeps the copy on this machine, beside the register of one's own.
        const QString beside = NoticeRecording::isServer() ? NoticeRegister::defaultPath() : reg.path();
        // keepCopy fills in the copy's details on mark and reports through made whether it created
        // the copy.
        if (!NoticeRegister::keepCopy(beside, copy, &mark, &made, &error)) {
            Output::print(
                stderr, QStringLiteral("brindlemark: cannot keep the copy %1: %2\n").arg(copy, error));
            return kFailed;
        }
    }
    // The recording time comes from the current clock, while markDate may be a different day given
    // by --on.
    const QDateTime now = QDateTime::currentDateTime();
    mark.recordedUtc = NoticeRegister::utcStamp(now);
    mark.localDate = now.date().toString(Qt::ISODate);
    mark.programVersion = QCoreApplication::applicationVersion();
    mark.login = NoticeRecording::login();
    mark.host = NoticeRecording::host();
    // When addMark fails, a copy made here is removed again. A refusal by the register gets a
    // message without the path.
    if (!reg.addMark(mark)) {
        if (made)
            QFile::remove(mark.copyPath);
        Output::print(stderr,
            reg.refused() ? QStringLiteral("brindlemark: cannot mark: %1\n").arg(reg.error())
                          : QStringLiteral("brindlemark: cannot mark in the register %1: %2\n")
                                .arg(reg.path(), reg.error()));
        return kFailed;
    }
    // mark.id is printed as the new record's number, having been set by a successful addMark.
    Output::print(stdout,
        QStringLiteral("Record %1: notice %2 %3 on %4.\n")
            .arg(mark.id)
            .arg(mark.markedId)
            .arg(mark.mark, mark.markDate));
    return kDone;
}

// Records what waits in the outbox, allowing 5000 ms for the register.
int Sync(const QStringList& args)
{
    if (!args.isEmpty())
        return UsageError(QStringLiteral("sync takes no arguments"));
    QString reason;
    // The count is read before flushing, so the message can report how many there were in all.
    const int before = NoticeRecording::waiting();
    const int left = NoticeRecording::flush(5000, &reason);
    // Anything left is a failure, reported as left of before together with the flush's reason.
    if (left > 0) {
        Output::print(stderr,
            QStringLiteral("brindlemark: %1 of %2 notices still wait to be recorded in the register %3: %4\n")
                .arg(left)
                .arg(before)
                .arg(NoticeRecording::registerPath(), reason));
        return kFailed;
    }
    // std::max keeps a negative waiting count from printing as a negative number of records.
    Output::print(stdout, QStringLiteral("%1 recorded from the outbox.\n").arg(Records(std::max(before, 0))));
    return kDone;
}

} // namespace

namespace RegisterCommand {

// Removes the register options first, so the handlers see only their own arguments and read the
// chosen path from NoticeRecording.
int run(const QStringList& given)
{
    // --register WHERE, anywhere after "register".
    QStringList arguments;
    // Each --register found is applied at once, in the order given. An error from useRegister ends
    // the run as a usage error.
    for (int i = 0; i < given.size(); ++i) {
        QString where;
        // "-register" is accepted too. A trailing "--register" with no value after it is a usage
        // error.
        if (given[i] == QLatin1String("--register") || given[i] == QLatin1String("-register")) {
            if (i + 1 >= given.size())
                return UsageError(QStringLiteral("--register needs a path or a postgresql:// address"));
            where = given[++i];
        } else if (given[i].startsWith(QLatin1String("--register="))) {
            where = given[i].mid(11);
        } else {
            // Every other argument is kept in order for the subcommand.
            arguments << given[i];
            continue;
        }
        const QString error = useRegister(where);
        if (!error.isEmpty())
            return UsageError(error);
    }
    // No arguments left means "list", with no options.
    const QString command = arguments.value(0, QStringLiteral("list"));
    const QStringList rest = arguments.mid(1);
    // "--help" anywhere after the command also prints the usage instead of running the command.
    if (command == QLatin1String("--help") || command == QLatin1String("-h")
        || rest.contains(QStringLiteral("--help"))) {
        Output::print(stdout, QLatin1String(kUsageText));
        return kDone;
    }
    if (command == QLatin1String("list"))
        return List(rest);
    if (command == QLatin1String("show"))
        return Show(rest);
    if (command == QLatin1String("verify"))
        return Verify(rest);
    if (command == QLatin1String("forget") || command == QLatin1String("purge"))
        return Remove(command, rest);
    if (command == QLatin1String("sync"))
        return Sync(rest);
    if (command == QLatin1String("mark"))
        return Mark(rest);
    if (command == QLatin1String("init"))
        return Init(rest);
    if (command == QLatin1String("push"))
        return Push(rest);
    // An unknown command is a usage error naming it.
    return UsageError(QStringLiteral("unknown register command \"%1\"").arg(command));
}

void turnOffRecording()
{
    // Forwards to NoticeRecording, which keeps the switch for the rest of the run.
    NoticeRecording::turnOffForThisRun();
}

QString useRegister(const QString& location)
{
    // Returns NoticeRecording's error text, or an empty string when the location was taken.
    return NoticeRecording::useRegister(location);
}

} // namespace RegisterCommand
