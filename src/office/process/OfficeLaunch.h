#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class OfficeProcess;
class OfficeProfile;

// How an office process of ours is started: its command line, its environment and where
// its output goes. The connection to it is the backend's affair.
namespace OfficeLaunch {

// The status an office exits with when it asks its starter to start it again (it does
// so once to finish a new profile).
inline constexpr int kRestartStatus = 81;

// A name for the pipe a new office accepts its connection on, unique to this process.
QString newPipeName();

// An office's arguments without a window, restore or lock check, on the private
// profile `profileFolder` (prepared by OfficeProfile::prepare, which locks it down).
QStringList headlessArguments(const QString& profileFolder);

// The office's arguments: headless, no restore or lock check, the private `profile`,
// accepting UNO connections on `pipe` and carrying `pipe` as its instance mark (read back
// as ${BrindlemarkInstance}, so that a start another office took over is told apart).
QStringList arguments(const QString& profileFolder, const QString& pipe);

// This program's environment for an office: its own TMPDIR `tempFolder`, file locking
// on, no inherited UNO bootstrap, and a UTF-8 locale when the user's is not installed
// (the office reads file names in the characters of its locale).
QStringList environment(const QString& tempFolder);

// Prepares `profile` and starts the office of the installation in `programFolder`.
// Throws StepError when it cannot be started.
std::shared_ptr<OfficeProcess> start(
    const QString& programFolder, const std::shared_ptr<OfficeProfile>& profile, const QString& pipe);

// The last line the office wrote to its output (its log beside the profile), for the
// message of a failed start.
QString lastOutputLine(const OfficeProfile& profile);

} // namespace OfficeLaunch
