#include "cli/SharedOffice.h"

#include "docgen/NoticeExport.h"
#include "office/OfficeBackend.h"
#include "office/WordSurface.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const QString kClass = QStringLiteral("Word.Application");
// The backend kills an office that has not ended 5 s after its quit.
constexpr std::chrono::seconds kEndWait { 8 };

struct Shared
{
    Word::Factory create;
    std::shared_ptr<Word::ApplicationImpl> office;
    bool lost = false;
    // A document saved as a Word file and then closed, kept open for the export that may
    // follow (a notice saved in another format).
    std::shared_ptr<Word::DocumentImpl> kept;
    QString keptFile;
};

Shared& shared()
{
    static Shared s;
    return s;
}

// Notes an office that died under a call, so the next creation takes another.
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
        CloseKept();
        auto doc = std::make_shared<SharedDocument>(Watch([&] { return m_office->open(fileName, readOnly); }));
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

// Gives the shared office back: its quit hands it to the pool; a lost one is let go, which
// ends it.
void EndOffice()
{
    Shared& s = shared();
    CloseKept();
    auto office = std::move(s.office);
    s.office.reset();
    if (office && !s.lost) {
        try {
            office->quit();
        } catch (const std::exception&) {
        }
    }
    s.lost = false;
}

std::shared_ptr<Word::ApplicationImpl> Create()
{
    Shared& s = shared();
    if (s.office && s.lost)
        EndOffice();
    if (!s.office)
        s.office = s.create();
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
    // One office at a time, kept between notices; its replacement starts in the background.
    OfficeBackend::setStandbyCount(1);
    setNoticesPerOffice(kNoticesPerOffice);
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

void recycleIfWorn()
{
    EndOffice();
}

void setNoticesPerOffice(int count)
{
    OfficeBackend::Policy policy = OfficeBackend::policy();
    policy.usesPerOffice = std::max(1, count);
    OfficeBackend::setPolicy(policy);
}

void exportNotice(const QString& notice, const QString& out, int format)
{
    Shared& s = shared();
    if (!s.kept || s.keptFile != notice || s.lost) {
        CloseKept();
        ConvertNotice(notice, out, format);
        return;
    }
    auto doc = std::move(s.kept);
    s.kept.reset();
    s.keptFile.clear();
    Watch([&] { doc->saveAs(out, format); });
    Watch([&] { doc->close(Word::wdDoNotSaveChanges); });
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
