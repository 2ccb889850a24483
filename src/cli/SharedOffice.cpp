#include "cli/SharedOffice.h"

#include "office/OfficeBackend.h"
#include "office/WordSurface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace {

const QString kClass = QStringLiteral("Word.Application");
// The backend kills an office that has not ended 5 s after its quit.
constexpr std::chrono::seconds kEndWait { 8 };

struct Shared
{
    Word::Factory create;
    std::shared_ptr<Word::ApplicationImpl> office;
    qint64 pid = 0;
    bool lost = false;
    // A document saved as a Word file and then closed, kept open in case that file is
    // opened next (a notice saved in another format): it is what a new load would give.
    std::shared_ptr<Word::DocumentImpl> kept;
    QString keptFile;
    bool wordFileNeeded = true;
    QString unwritten; // a Word file saved only as a mark on its document
    int creations = 0; // applications the office has served
};

// An office grows with every document it loads: like the window's, it is replaced after
// this many applications or past this much resident memory.
int creationsPerOffice = 400;
constexpr qint64 kMemoryBound = 600LL * 1024 * 1024;

qint64 ResidentBytes(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (pid <= 0 || !statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

Shared& shared()
{
    static Shared s;
    return s;
}

bool StillRunning(qint64 pid)
{
    const auto running = OfficeBackend::runningProcessIds();
    return std::find(running.begin(), running.end(), pid) != running.end();
}

// Notes an office that died under a call, so the next creation starts another.
template <class F>
auto Watch(F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const Word::InstanceLost&) {
        shared().lost = true;
        throw;
    }
}

void CloseKept()
{
    Shared& s = shared();
    auto doc = std::move(s.kept);
    s.kept.reset();
    s.keptFile.clear();
    if (!doc || s.lost)
        return;
    try {
        Watch([&] { doc->close(Word::wdDoNotSaveChanges); });
    } catch (const std::exception&) {
    }
}

class SharedDocument : public Word::DocumentImpl
{
public:
    explicit SharedDocument(std::shared_ptr<Word::DocumentImpl> doc) : m_doc(std::move(doc)) {}
    std::vector<std::shared_ptr<Word::RangeImpl>> storyRanges() override
    {
        return Watch([&] { return m_doc->storyRanges(); });
    }
    std::vector<std::shared_ptr<Word::ShapeImpl>> shapes() override
    {
        return Watch([&] { return m_doc->shapes(); });
    }
    std::shared_ptr<Word::RangeImpl> range() override
    {
        return Watch([&] { return m_doc->range(); });
    }
    void saveAs(const QString& fileName, int fileFormat) override
    {
        m_savedAs.clear();
        // Only the document is wanted, in another format: it is saved that way when it is
        // opened again, without writing a Word file first.
        if (fileFormat == Word::wdFormatDocument97 && !shared().wordFileNeeded && !shared().lost) {
            m_savedAs = fileName;
            shared().unwritten = fileName;
            return;
        }
        Watch([&] { m_doc->saveAs(fileName, fileFormat); });
        // Saved as a Word file, the document now stands for that file.
        if (fileFormat == Word::wdFormatDocument97)
            m_savedAs = fileName;
    }
    void close(std::optional<int> saveChanges) override
    {
        if (!m_savedAs.isEmpty() && !shared().lost) {
            CloseKept();
            shared().kept = m_doc;
            shared().keptFile = m_savedAs;
        } else {
            Watch([&] { m_doc->close(saveChanges); });
        }
        m_open = false;
    }
    // Closes the document without keeping changes when its user did not.
    void closeLeftOpen()
    {
        if (!m_open || shared().lost)
            return;
        m_open = false;
        try {
            Watch([&] { m_doc->close(Word::wdDoNotSaveChanges); });
        } catch (const std::exception&) {
        }
    }

private:
    std::shared_ptr<Word::DocumentImpl> m_doc;
    bool m_open = true;
    QString m_savedAs;
};

class SharedApplication : public Word::ApplicationImpl
{
public:
    explicit SharedApplication(std::shared_ptr<Word::ApplicationImpl> office) : m_office(std::move(office)) {}
    ~SharedApplication() override { closeLeftOpen(); }

    std::shared_ptr<Word::DocumentImpl> open(const QString& fileName, std::optional<bool> readOnly) override
    {
        Shared& s = shared();
        std::shared_ptr<Word::DocumentImpl> impl;
        if (s.kept && s.keptFile == fileName && readOnly.value_or(false)) {
            impl = std::move(s.kept);
            s.kept.reset();
            s.keptFile.clear();
            if (fileName == s.unwritten)
                s.unwritten.clear();
        } else if (!s.unwritten.isEmpty() && fileName == s.unwritten) {
            // Its document went with its office: the file on disk holds nothing.
            throw Word::InstanceLost(
                QStringLiteral("Cannot open %1: the office ended before the notice was written").arg(fileName));
        } else {
            CloseKept();
            impl = Watch([&] { return m_office->open(fileName, readOnly); });
        }
        auto doc = std::make_shared<SharedDocument>(std::move(impl));
        m_documents.push_back(doc);
        return doc;
    }
    void setDisplayAlerts(bool value) override
    {
        Watch([&] { m_office->setDisplayAlerts(value); });
    }
    std::shared_ptr<Word::DocumentImpl> activeDocument() override
    {
        return Watch([&] { return m_office->activeDocument(); });
    }
    void quit() override { closeLeftOpen(); }

private:
    void closeLeftOpen()
    {
        for (const auto& doc : m_documents)
            doc->closeLeftOpen();
        m_documents.clear();
    }

    std::shared_ptr<Word::ApplicationImpl> m_office;
    std::vector<std::shared_ptr<SharedDocument>> m_documents;
};

// Ends the shared office (the backend sees its process to its end); the next creation
// starts another.
void EndOffice()
{
    Shared& s = shared();
    CloseKept();
    if (s.office) {
        auto office = std::move(s.office);
        s.office.reset();
        if (!s.lost) {
            try {
                office->quit();
            } catch (const std::exception&) {
            }
        }
        s.pid = 0;
    }
}

std::shared_ptr<Word::ApplicationImpl> Create()
{
    Shared& s = shared();
    if (s.office && (s.lost || !StillRunning(s.pid))) {
        s.lost = true;
        SharedOffice::shutdown();
    }
    if (!s.office) {
        s.office = s.create();
        s.pid = OfficeBackend::lastCreatedProcessId();
        s.lost = false;
        s.creations = 0;
    }
    ++s.creations;
    return std::make_shared<SharedApplication>(s.office);
}

} // namespace

namespace SharedOffice {

void install(const QString& profileRoot)
{
    Shared& s = shared();
    if (s.create)
        return;
    OfficeBackend::RegisterOfficeBackend();
    OfficeBackend::setStandbyCount(0);
    OfficeBackend::setProfileRoot(profileRoot);
    s.create = Word::RegisteredClass(kClass);
    if (s.create)
        Word::RegisterClass(kClass, Create);
}

QString profileRoot(const QString& fallback)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString root = cache + QStringLiteral("/brindlemark/batch");
    if (!cache.isEmpty() && QDir().mkpath(root) && QFileInfo(root).isWritable())
        return root;
    return fallback;
}

void setWordFileNeeded(bool needed)
{
    shared().wordFileNeeded = needed;
}

void recycleIfWorn()
{
    Shared& s = shared();
    s.unwritten.clear(); // a notice that failed half-way left it
    if (s.office && !s.lost
        && (s.creations >= creationsPerOffice || ResidentBytes(s.pid) > kMemoryBound))
        EndOffice();
}

void setCreationsPerOffice(int count)
{
    creationsPerOffice = std::max(1, count);
}

void shutdown()
{
    EndOffice();
    // Until its processes have ended, an office still writes into its profile folder.
    OfficeBackend::ShutdownOfficeBackend();
    const auto deadline = std::chrono::steady_clock::now() + kEndWait;
    while (!OfficeBackend::runningProcessIds().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace SharedOffice
