#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class OfficeProfile;

// The office run as a command of its own (a conversion), as the word processor's offices
// run: the installation they use, a private profile locked down as theirs (no web, no
// macros), their environment. Only Qt and standard types here.
class OfficeCommand
{
public:
    // The office's program folder, found as for the word processor; empty when none.
    static QString programFolder();

    // Takes a profile under `profileRoot`. Throws StepError when there is no office or
    // the profile cannot be taken.
    explicit OfficeCommand(const QString& profileRoot);
    ~OfficeCommand();
    OfficeCommand(const OfficeCommand&) = delete;
    OfficeCommand& operator=(const OfficeCommand&) = delete;

    QString program() const; // soffice.bin
    // Headless on the private profile, then `more`.
    QStringList arguments(const QStringList& more) const;
    QStringList environment() const;
    // The office ended asking to be started again (it does so once to finish a new profile).
    static bool wantsRestart(int exitCode);

private:
    QString m_folder;
    std::unique_ptr<OfficeProfile> m_profile;
};
