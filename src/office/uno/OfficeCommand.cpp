/*
 * Builds the command that starts a headless office: soffice.bin from the folder OfficeLocation
 * finds, run with a profile acquired under the given root and prepared for that folder. Its
 * environment names the profile's temp folder, and one exit status asks for a restart.
 */
#include "office/OfficeCommand.h"

#include "core/StepError.h"
#include "office/process/OfficeLaunch.h"
#include "office/process/OfficeLocation.h"
#include "office/process/OfficeProfile.h"

// Unlike the constructor, a folder that cannot be found gives an empty string instead of a
// StepError.
QString OfficeCommand::programFolder()
{
    try {
        return OfficeLocation::programFolder();
    } catch (const StepError&) {
        return {};
    }
}

OfficeCommand::OfficeCommand(const QString& profileRoot)
    : m_folder(OfficeLocation::programFolder())
    , m_profile(OfficeProfile::acquire(profileRoot))
{
    m_profile->prepare(m_folder);
}

OfficeCommand::~OfficeCommand() = default;

QString OfficeCommand::program() const
{
    return m_folder + QStringLiteral("/soffice.bin");
}

QStringList OfficeCommand::arguments(const QStringList& more) const
{
    return OfficeLaunch::headlessArguments(m_profile->folder()) + more;
}

QStringList OfficeCommand::environment() const
{
    return OfficeLaunch::environment(m_profile->tempFolder());
}

bool OfficeCommand::wantsRestart(int exitCode)
{
    return exitCode == OfficeLaunch::kRestartStatus;
}
