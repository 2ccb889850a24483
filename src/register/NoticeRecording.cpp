#include "register/NoticeRecording.h"

#include "core/Settings.h"
#include "register/NoticeRegister.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>

#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace {

// Inherited by the workers of a batch.
const char* const kOffVariable = "BRINDLEMARK_NO_REGISTER";

// One register per process, opened at the first notice and kept: a batch's worker records
// many notices through one connection.
std::unique_ptr<NoticeRegister>& Register()
{
    static std::unique_ptr<NoticeRegister> reg;
    return reg;
}

bool g_told = false;

} // namespace

namespace NoticeRecording {

bool enabled()
{
    if (qEnvironmentVariableIsSet(kOffVariable))
        return false;
    return GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Register")).trimmed() != QLatin1String("0");
}

void turnOffForThisRun()
{
    qputenv(kOffVariable, "1");
}

QString registerPath()
{
    return NoticeRegister::defaultPath();
}

QString login()
{
    if (const passwd* pw = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QString host()
{
    return QSysInfo::machineHostName();
}

QString failureMessage(const QString& path, const QString& reason)
{
    return QStringLiteral("The notice was saved, but it could not be recorded in the register %1: %2")
        .arg(path, reason);
}

// This process's register at `path`, not necessarily open.
static NoticeRegister& RegisterAt(const QString& path)
{
    std::unique_ptr<NoticeRegister>& reg = Register();
    if (!reg || reg->path() != path) {
        // Closed with the application: Qt SQL's own registry is gone by the time static
        // objects are destroyed.
        static const bool closedAtExit = [] {
            qAddPostRoutine([] { Register().reset(); });
            return true;
        }();
        Q_UNUSED(closedAtExit);
        reg = std::make_unique<NoticeRegister>(path);
    }
    return *reg;
}

void prepare()
{
    const QString path = registerPath();
    if (enabled() && QFileInfo(path).isFile())
        RegisterAt(path).open(false);
}

Outcome record(const QStringList& values, const QString& file, const QString& templateFile)
{
    Outcome outcome;
    if (!enabled())
        return outcome;
    const QString path = registerPath();
    NoticeRegister* reg = &RegisterAt(path);

    const QDateTime now = QDateTime::currentDateTime();
    RegisterRecord r;
    r.recordedUtc = NoticeRegister::utcStamp(now);
    r.localDate = now.date().toString(Qt::ISODate);
    r.values = values.mid(0, RegisterRecord::kFieldCount);
    while (r.values.size() < RegisterRecord::kFieldCount)
        r.values << QString();
    const QFileInfo info(file);
    r.filePath = info.absoluteFilePath();
    r.fileFormat = info.suffix().toLower();
    r.fileSize = info.size();
    r.fileSha256 = FileSha256(file);
    if (!templateFile.isEmpty()) {
        r.templatePath = QFileInfo(templateFile).absoluteFilePath();
        r.templateSha256 = FileSha256(templateFile);
    }
    r.programVersion = QCoreApplication::applicationVersion();
    r.login = login();
    r.host = host();

    bool ok = reg->open();
    if (ok && !r.employeeId().trimmed().isEmpty())
        outcome.earlierKnown = reg->noticesFor(r.employeeId(), now.addMonths(-12), &outcome.earlier);
    ok = ok && reg->add(r);
    outcome.recorded = ok;
    if (!ok) {
        const QString reason = reg->error();
        // A broken connection is not kept: the next notice opens the file afresh.
        Register().reset();
        if (!g_told) {
            g_told = true;
            outcome.message = failureMessage(path, reason);
        }
    }
    return outcome;
}

QString earlierLine(const QStringList& values, const Outcome& outcome)
{
    const QString id = values.value(8).trimmed();
    if (id.isEmpty() || !outcome.earlierKnown)
        return {};
    QString who = values.value(0).simplified();
    who = who.isEmpty() ? QStringLiteral("ID %1").arg(id) : QStringLiteral("%1 (ID %2)").arg(who, id);
    if (outcome.earlier.isEmpty())
        return QStringLiteral("%1: no earlier notice in the last 12 months").arg(who);
    QStringList dates;
    for (const RegisterRecord& r : outcome.earlier)
        dates << r.localDate;
    return QStringLiteral("%1: %2 earlier %3 in the last 12 months: %4")
        .arg(who)
        .arg(outcome.earlier.size())
        .arg(outcome.earlier.size() == 1 ? QStringLiteral("notice") : QStringLiteral("notices"))
        .arg(dates.join(QStringLiteral(", ")));
}

void reset()
{
    Register().reset();
    g_told = false;
}

} // namespace NoticeRecording
