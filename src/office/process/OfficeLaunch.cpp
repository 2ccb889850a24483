/*
 * Builds an office's command line, environment and output file on a private profile, spawns it
 * through ProcessSpawner, records its pipe and profile URL with OfficeSockets, and wraps the pid
 * in an OfficeProcess that keeps the profile. The output goes to a log named after the profile
 * folder, which lastOutputLine reads back when a start fails.
 */
#include "office/process/OfficeLaunch.h"

#include "office/process/OfficeProcess.h"
#include "office/process/OfficeProfile.h"
#include "office/process/OfficeSockets.h"
#include "office/process/ProcessSpawner.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QUrl>

#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

namespace {

QString outputFile(const QString& profileFolder)
{
    // Beside the folder rather than inside it, for example "/root/slot3" gives "/root/slot3.log".
    return profileFolder + QStringLiteral(".log");
}

// Whether `name` is a locale installed here whose characters are UTF-8.
bool utf8LocaleInstalled(const QByteArray& name)
{
    // A name that is not installed makes newlocale fail, which counts here as not UTF-8.
    const locale_t loc = ::newlocale(LC_CTYPE_MASK, name.constData(), locale_t(0));
    if (loc == locale_t(0))
        return false;
    const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, loc), "UTF-8") == 0;
    ::freelocale(loc);
    return utf8;
}

} // namespace

namespace OfficeLaunch {

QString newPipeName()
{
    // The pid keeps names from different processes of this program apart, and the random 64-bit
    // hex part keeps names within one process apart.
    return QStringLiteral("brindlemark_%1_%2")
        .arg(::getpid())
        .arg(QRandomGenerator::global()->generate64(), 0, 16);
}

QStringList headlessArguments(const QString& profileFolder)
{
    return QStringList {
        QStringLiteral("--headless"),
        QStringLiteral("--invisible"),
        QStringLiteral("--nologo"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nodefault"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("-env:UserInstallation=")
            + QUrl::fromLocalFile(profileFolder).toString(QUrl::FullyEncoded),
    };
}

QStringList arguments(const QString& profileFolder, const QString& pipe)
{
    return headlessArguments(profileFolder)
        + QStringList {
              QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe),
              QStringLiteral("-env:BrindlemarkInstance=") + pipe,
          };
}

QStringList environment(const QString& tempFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("URE_BOOTSTRAP"));
    env.insert(QStringLiteral("SAL_ENABLE_FILE_LOCKING"), QStringLiteral("1"));
    env.insert(QStringLiteral("TMPDIR"), tempFolder);
    QByteArray ctype;
    // Checked in POSIX precedence order, LC_ALL over LC_CTYPE over LANG; the first non-empty value
    // decides the character set.
    for (const char* variable : { "LC_ALL", "LC_CTYPE", "LANG" }) {
        ctype = qgetenv(variable);
        if (!ctype.isEmpty())
            break;
    }
    // Overrides only when C.UTF-8 is installed; otherwise the inherited locale is passed on
    // unchanged.
    if (!utf8LocaleInstalled(ctype) && utf8LocaleInstalled("C.UTF-8")) {
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("LANGUAGE"));
    }
    return env.toStringList();
}

std::shared_ptr<OfficeProcess> start(
    const QString& programFolder, const std::shared_ptr<OfficeProfile>& profile, const QString& pipe)
{
    // Runs before spawning, so the office reads the written settings on its very first start.
    profile->prepare(programFolder);
    ProcessSpawner::Request request;
    request.program = programFolder + QStringLiteral("/soffice.bin");
    request.arguments = arguments(profile->folder(), pipe);
    request.environment = environment(profile->tempFolder());
    request.outputFile = outputFile(profile->folder());
    const pid_t pid = ProcessSpawner::spawn(request);
    // Recorded right after spawning, before the OfficeProcess exists, so that its reap can remove
    // whatever sockets were remembered for this pid.
    OfficeSockets::remember(pid, pipe, QUrl::fromLocalFile(profile->folder()).toString(QUrl::FullyEncoded));
    // The OfficeProcess shares the profile and releases its share once it has reaped the process.
    return std::make_shared<OfficeProcess>(pid, profile);
}

QString lastOutputLine(const OfficeProfile& profile)
{
    QFile f(outputFile(profile.folder()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Trimming first keeps a trailing newline from making the last line empty; an empty log yields
    // an empty string.
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    return lines.isEmpty() ? QString() : QString::fromLocal8Bit(lines.last()).trimmed();
}

} // namespace OfficeLaunch
