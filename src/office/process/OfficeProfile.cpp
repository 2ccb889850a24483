#include "office/process/OfficeProfile.h"

#include "core/StepError.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kSlots = 64;
}

std::unique_ptr<OfficeProfile> OfficeProfile::acquire(const QString& root)
{
    if (!QDir().mkpath(root))
        throw StepError(QStringLiteral("The office profile folder %1 cannot be made").arg(root));
    for (int slot = 0; slot < kSlots; ++slot) {
        const QString lockFile = QStringLiteral("%1/slot%2.lock").arg(root).arg(slot);
        const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return std::unique_ptr<OfficeProfile>(
                new OfficeProfile(fd, QStringLiteral("%1/slot%2").arg(root).arg(slot)));
        ::close(fd);
    }
    throw StepError(QStringLiteral("No free office profile folder under %1").arg(root));
}

OfficeProfile::OfficeProfile(int fd, QString folder)
    : m_fd(fd)
    , m_folder(std::move(folder))
{
}

OfficeProfile::~OfficeProfile()
{
    QDir(tempFolder()).removeRecursively();
    ::close(m_fd);
}

namespace {

// "7.4" from the office's configuration data.
QString officeVersion(const QString& programFolder)
{
    QFile data(programFolder + QStringLiteral("/../share/registry/main.xcd"));
    if (!data.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression version(
        QStringLiteral(R"(oor:name="ooSetupVersion">\s*<value>([0-9]+\.[0-9]+)</value>)"));
    const auto match = version.match(QString::fromUtf8(data.readAll()));
    return match.hasMatch() ? match.captured(1) : QString();
}

struct Setting
{
    const char* path;
    const char* name;
    QString value;
};

// What every office of ours runs with, the word processor's and the spreadsheet's: a
// letterhead's or a sheet's links to the web (pictures most of all) would tell their
// server who makes notices when, so every address goes through a proxy that is not there
// (port 1, tcpmux, is long unused) and the office's requests end at once, on this
// machine; links to other files are fetched only for documents from trusted places (none
// are); macros never run, and Word's and Excel's macros are neither read nor written back.
std::vector<Setting> lockDown()
{
    const QString nowhere = QStringLiteral("127.0.0.1");
    const QString closedPort = QStringLiteral("1");
    const QString no = QStringLiteral("false");
    return {
        { "/org.openoffice.Inet/Settings", "ooInetProxyType", QStringLiteral("1") },
        { "/org.openoffice.Inet/Settings", "ooInetHTTPProxyName", nowhere },
        { "/org.openoffice.Inet/Settings", "ooInetHTTPProxyPort", closedPort },
        { "/org.openoffice.Inet/Settings", "ooInetHTTPSProxyName", nowhere },
        { "/org.openoffice.Inet/Settings", "ooInetHTTPSProxyPort", closedPort },
        { "/org.openoffice.Inet/Settings", "ooInetFTPProxyName", nowhere },
        { "/org.openoffice.Inet/Settings", "ooInetFTPProxyPort", closedPort },
        { "/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks",
            QStringLiteral("true") },
        { "/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution",
            QStringLiteral("true") },
        { "/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", QStringLiteral("3") },
        { "/org.openoffice.Office.Writer/Filter/Import/VBA", "Load", no },
        { "/org.openoffice.Office.Writer/Filter/Import/VBA", "Save", no },
        { "/org.openoffice.Office.Writer/Filter/Import/VBA", "Executable", no },
        { "/org.openoffice.Office.Calc/Filter/Import/VBA", "Load", no },
        { "/org.openoffice.Office.Calc/Filter/Import/VBA", "Save", no },
        { "/org.openoffice.Office.Calc/Filter/Import/VBA", "Executable", no },
    };
}

} // namespace

void OfficeProfile::prepare(const QString& programFolder) const
{
    QDir(tempFolder()).removeRecursively();
    ::mkdir(QFile::encodeName(tempFolder()).constData(), 0700);

    const QString file = m_folder + QStringLiteral("/user/registrymodifications.xcu");
    QFile current(file);
    QString text;
    if (current.open(QIODevice::ReadOnly)) {
        text = QString::fromUtf8(current.readAll());
        current.close();
    }
    // Settings the profile must hold; each is added once.
    std::vector<Setting> wanted {
        // Known as started once: no first-start work such as the graphics self-test.
        { "/org.openoffice.Setup/Product", "ooSetupLastVersion",
            text.contains(QLatin1String("ooSetupLastVersion")) ? QString() : officeVersion(programFolder) },
        // Comments are not drawn: an office without its interface files ends (abort) when
        // it lays out the window of a comment in a document it loads.
        { "/org.openoffice.Office.Writer/Content/Display", "Note", QStringLiteral("false") },
    };
    for (const Setting& setting : lockDown())
        wanted.push_back(setting);
    QString items;
    for (const Setting& setting : wanted) {
        const QString head = QStringLiteral("<item oor:path=\"%1\"><prop oor:name=\"%2\"")
                                 .arg(QLatin1String(setting.path), QLatin1String(setting.name));
        if (setting.value.isEmpty() || text.contains(head))
            continue;
        items += head + QStringLiteral(" oor:op=\"fuse\"><value>%1</value></prop></item>\n").arg(setting.value);
    }
    if (items.isEmpty())
        return;
    if (!text.contains(QLatin1String("</oor:items>")))
        text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
                              "xmlns:oor=\"http://openoffice.org/2001/registry\" "
                              "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n</oor:items>\n");
    text.replace(QLatin1String("</oor:items>"), items + QLatin1String("</oor:items>"));
    QDir().mkpath(m_folder + QStringLiteral("/user"));
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(text.toUtf8());
        out.commit();
    }
}
