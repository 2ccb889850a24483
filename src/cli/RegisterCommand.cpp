#include "cli/RegisterCommand.h"

#include "register/NoticeRecording.h"
#include "register/NoticeRegister.h"
#include "register/RegisterExport.h"

#include <QCommandLineParser>
#include <QDate>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char* const kUsageText = R"(Usage:
  brindlemark register
      With a display: the register's window. Without one: the same as "list".
  brindlemark register list [--employee TEXT] [--since DATE] [--until DATE]
                            [--format table|csv|json]
      The notices recorded, newest first. TEXT is a part of the employee's name or
      ID, in any letter case; DATE is YYYY-MM-DD (the day the notice was recorded).
  brindlemark register show N
      Record N whole.
  brindlemark register verify
      Checks that no record was changed or deleted outside the program, and that every
      recorded file is still there unchanged. One line per finding; exit status 0 when
      all is intact, 1 otherwise.
  brindlemark register forget --employee ID
      Removes every record of the employee with this ID (its erasure). A record of the
      removal (how many, by whom, when; not whose) keeps the register verifiable.
  brindlemark register purge --older-than AGE
      Removes the records older than AGE: a number and m (months), y (years) or d (days),
      as in 24m. A record of the removal is kept.

The register is ~/.local/share/brindlemark/register.sqlite ($XDG_DATA_HOME). Every
notice written is recorded unless "fill --no-register" is given or the settings store
holds Register=0.
)";

void Print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int UsageError(const QString& message)
{
    Print(stderr, QStringLiteral("brindlemark register: %1\nSee \"brindlemark register --help\".\n").arg(message));
    return kUsage;
}

int Failure(const NoticeRegister& reg)
{
    Print(stderr, QStringLiteral("brindlemark: cannot read the register %1: %2\n").arg(reg.path(), reg.error()));
    return kFailed;
}

// One line of a table cell: line breaks as spaces, at most `width` characters.
QString Cell(const QString& text, int width)
{
    QString t = text.simplified();
    if (t.size() > width)
        t = t.left(width - 1) + QChar(0x2026);
    return t;
}

QString Table(const QList<RegisterRecord>& records)
{
    const QStringList heads { QStringLiteral("No."), QStringLiteral("Date"), QStringLiteral("Employee"),
        QStringLiteral("ID"), QStringLiteral("Department"), QStringLiteral("Infraction"), QStringLiteral("File") };
    const int limits[] = { 8, 10, 28, 12, 18, 30, 200 };
    QList<QStringList> rows;
    for (const RegisterRecord& r : records)
        rows << QStringList { QString::number(r.id), r.localDate, r.employeeName(), r.employeeId(), r.values.value(2),
            r.values.value(3), r.filePath };
    QList<int> widths;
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
            padded << (c + 1 < cells.size() ? Cell(cells[c], limits[c]).leftJustified(widths[c]) : Cell(cells[c], limits[c]));
        out += padded.join(QStringLiteral("  ")) + QLatin1Char('\n');
    };
    line(heads);
    for (const QStringList& row : rows)
        line(row);
    return out;
}

bool ParseDate(const QString& text, QString* date)
{
    const QDate d = QDate::fromString(text, Qt::ISODate);
    if (!d.isValid() || text.size() != 10)
        return false;
    *date = d.toString(Qt::ISODate);
    return true;
}

int List(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption({ QStringLiteral("employee"), QString(), QStringLiteral("text") });
    parser.addOption({ QStringLiteral("since"), QString(), QStringLiteral("date") });
    parser.addOption({ QStringLiteral("until"), QString(), QStringLiteral("date") });
    parser.addOption({ QStringLiteral("format"), QString(), QStringLiteral("format") });
    if (!parser.parse(QStringList { QString() } + args))
        return UsageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("unexpected \"%1\"").arg(parser.positionalArguments().front()));
    NoticeRegister::Filter filter;
    filter.employee = parser.value(QStringLiteral("employee"));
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
    if (format != QLatin1String("table") && format != QLatin1String("csv") && format != QLatin1String("json"))
        return UsageError(QStringLiteral("--format must be table, csv or json, not \"%1\"").arg(format));

    NoticeRegister reg(NoticeRecording::registerPath());
    QList<RegisterRecord> records;
    if (!QFileInfo::exists(reg.path())) {
        // Nothing recorded yet: an empty list, not an error.
    } else if (!reg.list(filter, &records)) {
        return Failure(reg);
    }

    if (format == QLatin1String("table")) {
        Print(stdout, Table(records));
    } else if (format == QLatin1String("csv")) {
        const QByteArray csv = RecordsCsv(records);
        std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout);
    } else {
        QJsonArray array;
        for (const RegisterRecord& r : records) {
            QJsonObject o;
            for (const auto& f : RecordFields(r))
                o.insert(f.first, f.second);
            o.insert(QStringLiteral("record"), r.id);
            o.insert(QStringLiteral("size"), r.fileSize);
            array.append(o);
        }
        Print(stdout, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
    }
    return kDone;
}

int Show(const QStringList& args)
{
    if (args.size() != 1)
        return UsageError(QStringLiteral("show needs one record number"));
    bool ok = false;
    const qint64 id = args.front().toLongLong(&ok);
    if (!ok || id < 1)
        return UsageError(QStringLiteral("\"%1\" is not a record number").arg(args.front()));
    NoticeRegister reg(NoticeRecording::registerPath());
    RegisterRecord r;
    if (!QFileInfo::exists(reg.path()) || !reg.find(id, &r)) {
        if (!reg.error().isEmpty() && QFileInfo::exists(reg.path()))
            return Failure(reg);
        Print(stderr, QStringLiteral("brindlemark: the register holds no record %1\n").arg(id));
        return kFailed;
    }
    QString out;
    for (const auto& f : RecordFields(r)) {
        QString value = f.second;
        value.replace(QLatin1Char('\n'), QStringLiteral("\n  "));
        out += f.first + QStringLiteral(": ") + value + QLatin1Char('\n');
    }
    Print(stdout, out);
    return kDone;
}

int Verify(const QStringList& args)
{
    if (!args.isEmpty())
        return UsageError(QStringLiteral("verify takes no arguments"));
    NoticeRegister reg(NoticeRecording::registerPath());
    if (!QFileInfo::exists(reg.path())) {
        Print(stdout, QStringLiteral("No register yet at %1: nothing to check.\n").arg(reg.path()));
        return kDone;
    }
    NoticeRegister::Verification v;
    if (!reg.verify(&v))
        return Failure(reg);
    QString out;
    for (const auto& f : v.findings)
        out += f.text + QLatin1Char('\n');
    if (v.findings.isEmpty())
        out += QStringLiteral("%1 records, %2 files: all intact.\n").arg(v.entries).arg(v.files);
    Print(stdout, out);
    return v.findings.isEmpty() ? kDone : kFailed;
}

// "24m", "2y", "90d": the moment that far back.
bool ParseAge(const QString& text, QDateTime* before)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d{1,4})([mdy])$")).match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const int n = m.captured(1).toInt();
    const QDateTime now = QDateTime::currentDateTime();
    const QChar unit = m.captured(2).front();
    *before = unit == QLatin1Char('m') ? now.addMonths(-n) : unit == QLatin1Char('y') ? now.addYears(-n) : now.addDays(-n);
    return true;
}

int Remove(const QString& command, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QString option = command == QLatin1String("forget") ? QStringLiteral("employee") : QStringLiteral("older-than");
    parser.addOption({ option, QString(), QStringLiteral("value") });
    if (!parser.parse(QStringList { QString() } + args))
        return UsageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("unexpected \"%1\"").arg(parser.positionalArguments().front()));
    const QString value = parser.value(option);
    if (!parser.isSet(option) || value.trimmed().isEmpty())
        return UsageError(QStringLiteral("%1 needs --%2").arg(command, option));
    QDateTime before;
    if (command == QLatin1String("purge") && !ParseAge(value, &before))
        return UsageError(QStringLiteral("--older-than needs an age such as 24m, 2y or 90d, not \"%1\"").arg(value));

    NoticeRegister reg(NoticeRecording::registerPath());
    if (!QFileInfo::exists(reg.path())) {
        Print(stdout, QStringLiteral("No register yet at %1: nothing removed.\n").arg(reg.path()));
        return kDone;
    }
    const qint64 removed = command == QLatin1String("forget")
        ? reg.forget(value, NoticeRecording::login(), NoticeRecording::host())
        : reg.purge(before, QStringLiteral("retention: older than %1").arg(value.trimmed()),
              NoticeRecording::login(), NoticeRecording::host());
    if (removed < 0) {
        Print(stderr, QStringLiteral("brindlemark: nothing was removed from the register %1: %2\n")
                          .arg(reg.path(), reg.error()));
        return kFailed;
    }
    Print(stdout, QStringLiteral("%1 %2 removed.\n").arg(removed).arg(removed == 1 ? "record" : "records"));
    return kDone;
}

} // namespace

namespace RegisterCommand {

int run(const QStringList& arguments)
{
    const QString command = arguments.value(0, QStringLiteral("list"));
    const QStringList rest = arguments.mid(1);
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || rest.contains(QStringLiteral("--help"))) {
        Print(stdout, QLatin1String(kUsageText));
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
    return UsageError(QStringLiteral("unknown register command \"%1\"").arg(command));
}

void turnOffRecording()
{
    NoticeRecording::turnOffForThisRun();
}

} // namespace RegisterCommand
