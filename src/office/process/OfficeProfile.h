#pragma once

#include <QString>

#include <memory>

// A private office profile folder, held exclusively while its office runs. Two offices
// on one profile would merge: the second hands its work to the first and exits.
// The lock is an flock on "<root>/slotN.lock", so it ends with the holding program.
class OfficeProfile
{
public:
    // Takes the first free slot under `root`. Throws StepError when none can be taken.
    static std::unique_ptr<OfficeProfile> acquire(const QString& root);

    ~OfficeProfile();
    OfficeProfile(const OfficeProfile&) = delete;
    OfficeProfile& operator=(const OfficeProfile&) = delete;

    // The profile folder (may not exist yet: the office makes it at its first start).
    QString folder() const { return m_folder; }

    // The office's own temporary folder (its TMPDIR), beside the profile: emptied before
    // each start and removed when the profile is let go, so what an office killed mid-way
    // leaves there does not stay.
    QString tempFolder() const { return m_folder + QStringLiteral(".tmp"); }

    // Records the office's version as the last one seen, so the office skips the graphics
    // self-test that it otherwise runs at every headless start (about 4 s), turns off
    // the drawing of comments, and locks the office down: no web, no macros. Empties the
    // temporary folder.
    void prepare(const QString& programFolder) const;

private:
    OfficeProfile(int fd, QString folder);

    int m_fd;
    QString m_folder;
};
