#include "register/NoticeRecording.h"

#include "core/Clock.h"
#include "core/Discipline.h"
#include "core/Settings.h"
#include "register/NoticeRegister.h"
#include "register/PgStore.h"
#include "register/RegisterOutbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace {

// Inherited by the workers of a batch.
const char* const kOffVariable = "BRINDLEMARK_NO_REGISTER";
const char* const kRegisterVariable = "BRINDLEMARK_REGISTER";
// Set by a batch for its workers: records go to the outbox, the batch sends them together.
const char* const kLaterVariable = "BRINDLEMARK_RECORD_LATER";
// A server's lock is held for a few milliseconds by each of many writers.
constexpr int kServerPatienceMs = 1000;

// One register per process, opened at the first notice and kept: a batch's worker records
// many notices through one connection.
std::unique_ptr<NoticeRegister>& Register()
{
    static std::unique_ptr<NoticeRegister> reg;
    return reg;
}

bool g_told = false;
// When the register last failed to take a record in this process; below 0: it did not.
double g_failedAt = -1;
// While the register is away, records are only added to the outbox, and sending what
// waits is tried again after this long: a batch does not wait for it at every notice.
constexpr double kRetryAfterSeconds = 2.0;

} // namespace

namespace NoticeRecording {

bool enabled()
{
    if (qEnvironmentVariableIsSet(kOffVariable))
        return false;
    return GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Register")).trimmed()
        != QLatin1String("0");
}

void turnOffForThisRun()
{
    qputenv(kOffVariable, "1");
}

QString registerPath()
{
    // The command line's --register, else the environment, else the settings, else the file
    // of one's own.
    QString chosen = qEnvironmentVariable(kRegisterVariable).trimmed();
    if (chosen.isEmpty()) {
        chosen = GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("Register")).trimmed();
        if (chosen == QLatin1String("0"))
            chosen.clear();
    }
    if (chosen.isEmpty())
        return NoticeRegister::defaultPath();
    if (RegisterStore::isServer(chosen))
        return chosen;
    if (chosen.startsWith(QLatin1String("~/")))
        chosen = QDir::homePath() + chosen.mid(1);
    return QFileInfo(chosen).absoluteFilePath();
}

QString useRegister(const QString& location)
{
    const QString chosen = location.trimmed();
    if (chosen.isEmpty())
        return QStringLiteral("--register needs a path or a postgresql:// address");
    if (RegisterStore::isServer(chosen)) {
        QMap<QString, QString> keywords;
        QString error;
        if (!PgStore::parse(chosen, &keywords, &error))
            return error;
    }
    qputenv(kRegisterVariable, chosen.toUtf8());
    return {};
}

bool isServer()
{
    return RegisterStore::isServer(registerPath());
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

QString failureMessage(const QString& path, const QString& reason, bool queued)
{
    if (queued && RegisterStore::isServer(path))
        return QStringLiteral(
            "The notice was saved and recorded locally; it will be sent to %1 later (%2). It waits in %3.")
            .arg(path, reason, outboxPath());
    if (queued)
        return QStringLiteral(
            "The notice was saved; the register %1 cannot take its record now (%2). The record "
            "waits in %3 and is written when the register is free.")
            .arg(path, reason, outboxPath());
    return QStringLiteral("The notice was saved, but it could not be recorded in the register %1: %2")
        .arg(path, reason);
}

QString outboxPath()
{
    return RegisterOutbox(registerPath()).path();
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
    if (enabled() && RegisterStore::exists(path)) {
        RegisterAt(path).open(false);
        flush(kPatienceMs);
    }
}

// The record of the notice at `file`, as it is when placed.
static RegisterRecord MakeRecord(const QStringList& values, const QString& file, const QString& templateFile,
    const QString& level, const QStringList& offences)
{
    const QDateTime now = QDateTime::currentDateTime();
    RegisterRecord r;
    r.origin = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.recordedUtc = NoticeRegister::utcStamp(now);
    r.localDate = now.date().toString(Qt::ISODate);
    r.values = values.mid(0, RegisterRecord::kFieldCount);
    while (r.values.size() < RegisterRecord::kFieldCount)
        r.values << QString();
    const QFileInfo info(file);
    r.filePath = info.absoluteFilePath();
    r.fileFormat = info.suffix().toLower();
    if (!templateFile.isEmpty()) {
        r.templatePath = QFileInfo(templateFile).absoluteFilePath();
        r.templateSha256 = FileSha256(templateFile);
    }
    r.level = level;
    r.offences = offences.join(QLatin1Char(' '));
    r.expiryDate
        = Discipline::expiry(now.date(), level, Discipline::Periods::fromSettings()).toString(Qt::ISODate);
    r.programVersion = QCoreApplication::applicationVersion();
    r.login = login();
    r.host = host();
    return r;
}

QString announce(const QStringList& values, const QString& file, const QString& templateFile,
    const QString& level, const QStringList& offences)
{
    if (!enabled())
        return {};
    const RegisterRecord r = MakeRecord(values, file, templateFile, level, offences);
    QString error;
    return RegisterOutbox(registerPath()).add(r, false, &error) ? r.origin : QString();
}

void withdraw(const QString& origin)
{
    if (!origin.isEmpty())
        RegisterOutbox(registerPath()).remove([&](const RegisterRecord& r) { return r.origin == origin; });
}

Outcome record(const QStringList& values, const QString& file, const QString& templateFile,
    const QString& origin, const QString& signer, const QString& level, const QStringList& offences)
{
    Outcome outcome;
    if (!enabled())
        return outcome;
    const QString path = registerPath();
    NoticeRegister* reg = &RegisterAt(path);
    reg->setPatience(RegisterStore::isServer(path) ? kServerPatienceMs : kPatienceMs);

    RegisterRecord r = MakeRecord(values, file, templateFile, level, offences);
    if (!origin.isEmpty())
        r.origin = origin;
    r.signerFingerprint = signer;
    r.fileSize = QFileInfo(file).size();
    r.fileSha256 = FileSha256(file);

    bool ok = reg->open();
    if (ok && !r.employeeId().trimmed().isEmpty())
        outcome.earlierKnown
            = reg->noticesFor(r.employeeId(), QDateTime::currentDateTime().addMonths(-12), &outcome.earlier);
    // After what waits, in order; a register that is busy or cannot be written leaves the
    // record waiting with them.
    RegisterOutbox outbox(path);
    outbox.prepare();
    QString error;
    const bool later = qEnvironmentVariableIsSet(kLaterVariable);
    const bool away = g_failedAt >= 0 && Clock::monotonicSeconds() - g_failedAt < kRetryAfterSeconds;
    if (later && outbox.add(r, true, &error)) {
        outcome.queued = true;
        return outcome; // the batch tells what becomes of it
    }
    if (away) {
        outcome.queued = outbox.add(r, true, &error);
    } else if (ok && QFileInfo(outbox.path()).size() == 0) {
        outcome.recorded = reg->add(r); // nothing waits: the outbox is not read
        outcome.queued = !outcome.recorded && outbox.add(r, true, &error);
    } else {
        const int left = outbox.send(*reg, &r, &outcome.recorded);
        outcome.queued = !outcome.recorded && left > 0;
    }
    if (!away)
        g_failedAt = outcome.recorded ? -1 : Clock::monotonicSeconds();
    QString news = reg->takeNews();
    if (!outcome.recorded) {
        const QString reason
            = reg->error().isEmpty() ? QStringLiteral("its outbox cannot be written") : reg->error();
        // A broken connection is not kept: the next notice opens the register afresh.
        if (!reg->wasBusy())
            Register().reset();
        if (!g_told) {
            g_told = true;
            outcome.message = failureMessage(path, reason, outcome.queued);
        }
    } else if (!news.isEmpty()) {
        outcome.message = news;
    }
    return outcome;
}

void recordLater()
{
    qputenv(kLaterVariable, "1");
}

int flush(int patienceMs, QString* reason)
{
    if (!enabled())
        return 0;
    const QString path = registerPath();
    RegisterOutbox outbox(path);
    // Also when only entries of programs that died before recording them are there.
    if (QFileInfo(outbox.path()).size() == 0)
        return 0;
    NoticeRegister& reg = RegisterAt(path);
    reg.setPatience(patienceMs);
    const int left = outbox.send(reg);
    reg.setPatience(RegisterStore::isServer(path) ? kServerPatienceMs : kPatienceMs);
    if (left == 0)
        g_failedAt = -1;
    if (left != 0 && reason)
        *reason = reg.error().isEmpty() ? QStringLiteral("its outbox cannot be read") : reg.error();
    return std::max(left, 0);
}

bool activeWarnings(const QString& employeeId, QList<RegisterRecord>* warnings, QString* error)
{
    warnings->clear();
    const QString path = registerPath();
    if (employeeId.trimmed().isEmpty() || !RegisterStore::exists(path))
        return true;
    NoticeRegister& reg = RegisterAt(path);
    if (!reg.warningsFor(employeeId, warnings)) {
        *error = reg.error();
        return false;
    }
    warnings->removeIf([](const RegisterRecord& r) { return !Discipline::active(r.status); });
    return true;
}

int waiting()
{
    return RegisterOutbox(registerPath()).count();
}

QString earlierLine(const QStringList& values, const Outcome& outcome)
{
    constexpr qsizetype kEarlierShown = 3;
    const QString id = values.value(8).trimmed();
    if (id.isEmpty() || !outcome.earlierKnown)
        return {};
    QString who = values.value(0).simplified();
    who = who.isEmpty() ? QStringLiteral("ID %1").arg(id) : QStringLiteral("%1 (ID %2)").arg(who, id);
    if (outcome.earlier.isEmpty())
        return QStringLiteral("%1: no earlier notice in the last 12 months").arg(who);
    // The latest three (oldest first), so that a line stays a line; the count says the rest.
    QStringList dates;
    for (qsizetype i = std::max<qsizetype>(0, outcome.earlier.size() - kEarlierShown);
         i < outcome.earlier.size(); ++i)
        dates << outcome.earlier[i].localDate;
    return QStringLiteral("%1: %2 earlier %3 in the last 12 months%4: %5")
        .arg(who)
        .arg(outcome.earlier.size())
        .arg(outcome.earlier.size() == 1 ? QStringLiteral("notice") : QStringLiteral("notices"))
        .arg(outcome.earlier.size() > kEarlierShown ? QStringLiteral(", the latest") : QString())
        .arg(dates.join(QStringLiteral(", ")));
}

void reset()
{
    Register().reset();
    g_told = false;
    g_failedAt = -1;
}

} // namespace NoticeRecording
