#include "cli/SharedOffice.h"

#include "cli/KeptTemplate.h"
#include "core/FileOps.h"
#include "core/NoticeFields.h"
#include "docgen/NoticeExport.h"
#include "office/OfficeBackend.h"
#include "office/ReusableDocument.h"
#include "office/WordSurface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const QString kClass = QStringLiteral("Word.Application");
// The backend kills an office that has not ended 5 s after its quit.
constexpr std::chrono::seconds kEndWait { 8 };

class SharedDocument;

struct Shared
{
    Word::Factory create;
    std::shared_ptr<Word::ApplicationImpl> office;
    bool lost = false;
    // A document saved as a Word file and then closed, kept open for the export that may
    // follow (a notice saved in another format).
    std::shared_ptr<SharedDocument> kept;
    QString keptFile;
    // The template as the office loaded it, kept between notices.
    KeptTemplate keptTemplate;
    bool converting = false; // an export loads a notice, no template
    // The notice is exported in another format from the document still open: its Word
    // file is not written. `unwritten` is that file.
    bool exportFollows = false;
    QString unwritten;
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

// What the office reads of a file: its kind (the suffix) and its bytes. Empty when it
// cannot be read.
QByteArray Digest(const QString& fileName)
{
    return FileOps::Sha256(fileName, QFileInfo(fileName).suffix().toLower().toUtf8() + '\0');
}

QStringList Placeholders()
{
    QStringList tags;
    for (int field = 0; field < NoticeFields::kCount; ++field)
        tags << NoticeFields::tag(field);
    return tags;
}

// Takes the notice's fill back, so that the template is ready for the next one; a
// template that is not verifiably as loaded is let go and loaded again next time.
void RestoreTemplate()
{
    Shared& s = shared();
    if (!s.keptTemplate.filled())
        return;
    try {
        Watch([&] { s.keptTemplate.restore(s.lost); });
    } catch (const std::exception&) {
    }
}

class SharedDocument : public Word::DocumentImpl
{
public:
    SharedDocument(std::shared_ptr<Word::DocumentImpl> doc, bool isTemplate)
        : m_doc(std::move(doc))
        , m_template(isTemplate)
    {
    }
    std::vector<std::shared_ptr<Word::RangeImpl>> storyRanges() override
    {
        return Watch([&] { return m_doc->storyRanges(); });
    }
    std::vector<std::shared_ptr<Word::ShapeImpl>> shapes() override
    {
        return Watch([&] { return m_doc->shapes(); });
    }
    std::vector<std::shared_ptr<Word::FormFieldImpl>> formFields() override
    {
        return Watch([&] { return m_doc->formFields(); });
    }
    std::shared_ptr<Word::RangeImpl> range() override
    {
        return Watch([&] { return m_doc->range(); });
    }
    void saveAs(const QString& fileName, int fileFormat) override
    {
        m_savedAs.clear();
        Shared& s = shared();
        if (m_template && fileFormat == Word::wdFormatDocument97 && s.exportFollows
            && s.keptTemplate.filled()) {
            m_savedAs = fileName;
            s.unwritten = fileName;
            return;
        }
        write(fileName, fileFormat);
        // Saved as a Word file, the document now stands for that file.
        if (fileFormat == Word::wdFormatDocument97)
            m_savedAs = fileName;
    }
    void close(std::optional<int> saveChanges) override
    {
        if (!m_open)
            return;
        m_open = false;
        if (!m_savedAs.isEmpty() && !shared().lost) {
            ReleaseKept();
            shared().kept = m_self.lock();
            shared().keptFile = m_savedAs;
            return;
        }
        if (m_template)
            RestoreTemplate();
        else
            Watch([&] { m_doc->close(saveChanges); });
    }
    // Closes the document (takes the template's fill back) when its user did not.
    void closeLeftOpen()
    {
        if (!m_open)
            return;
        m_open = false;
        finish();
    }
    // Writes the document kept for `notice` into `out`, then lets it go.
    void exportTo(const QString& out, int format)
    {
        const auto done = qScopeGuard([&] { finish(); });
        write(out, format);
    }
    // Lets a kept document go: its fill taken back, or closed unsaved.
    void finish()
    {
        if (m_template) {
            RestoreTemplate();
            return;
        }
        if (shared().lost)
            return;
        try {
            Watch([&] { m_doc->close(Word::wdDoNotSaveChanges); });
        } catch (const std::exception&) {
        }
    }
    void setSelf(const std::shared_ptr<SharedDocument>& self) { m_self = self; }

    static void ReleaseKept()
    {
        Shared& s = shared();
        auto doc = std::move(s.kept);
        s.kept.reset();
        s.keptFile.clear();
        if (doc)
            doc->finish();
    }

private:
    void write(const QString& fileName, int fileFormat)
    {
        if (!m_template) {
            Watch([&] { m_doc->saveAs(fileName, fileFormat); });
            return;
        }
        Watch([&] { shared().keptTemplate.write(fileName, fileFormat); });
    }

    std::shared_ptr<Word::DocumentImpl> m_doc;
    bool m_template;
    std::weak_ptr<SharedDocument> m_self;
    bool m_open = true;
    QString m_savedAs;
};

std::shared_ptr<SharedDocument> MakeShared(std::shared_ptr<Word::DocumentImpl> doc, bool isTemplate)
{
    auto shared = std::make_shared<SharedDocument>(std::move(doc), isTemplate);
    shared->setSelf(shared);
    return shared;
}

class SharedApplication : public Word::ApplicationImpl
{
public:
    explicit SharedApplication(std::shared_ptr<Word::ApplicationImpl> office) : m_office(std::move(office)) {}
    ~SharedApplication() override { closeLeftOpen(); }

    std::shared_ptr<Word::DocumentImpl> open(const QString& fileName, std::optional<bool> readOnly) override
    {
        SharedDocument::ReleaseKept();
        Shared& s = shared();
        const QByteArray digest = s.converting ? QByteArray() : Digest(fileName);
        std::shared_ptr<SharedDocument> doc;
        if (!s.lost && s.keptTemplate.readyFor(digest)) {
            doc = MakeShared(Watch([&] { return s.keptTemplate.beginFill(); }), true);
        } else {
            auto loaded = Watch([&] { return m_office->open(fileName, readOnly); });
            doc = keep(loaded, fileName, readOnly, digest);
            if (!doc)
                doc = MakeShared(loaded, false);
        }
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
    // The template just loaded, kept for the notices after this one and filled first by
    // this one; nullptr when it cannot be (its bytes changed while the office read them,
    // or its fill was not taken back before), and `loaded` is then filled as it is.
    std::shared_ptr<SharedDocument> keep(std::shared_ptr<Word::DocumentImpl>& loaded, const QString& fileName,
        std::optional<bool> readOnly, const QByteArray& digest)
    {
        Shared& s = shared();
        if (digest.isEmpty() || s.keptTemplate.refused(digest) || Digest(fileName) != digest)
            return nullptr;
        std::unique_ptr<Word::ReusableDocument> reusable;
        try {
            reusable = Watch([&] { return Word::MakeReusable(loaded, digest, Placeholders()); });
        } catch (const std::exception&) {
            closeQuietly(loaded);
            throw;
        }
        if (!reusable) {
            s.keptTemplate.refuse(digest);
            return nullptr;
        }
        s.keptTemplate.adopt(std::move(reusable), digest, s.lost);
        try {
            return MakeShared(Watch([&] { return s.keptTemplate.beginFill(); }), true);
        } catch (const Word::InstanceLost&) {
            throw;
        } catch (const std::exception&) {
            // Filled as loaded instead, from a document of its own.
            s.keptTemplate.refuse(digest);
            s.keptTemplate.drop(s.lost);
            loaded = Watch([&] { return m_office->open(fileName, readOnly); });
            return nullptr;
        }
    }

    static void closeQuietly(const std::shared_ptr<Word::DocumentImpl>& doc)
    {
        if (shared().lost)
            return;
        try {
            doc->close(Word::wdDoNotSaveChanges);
        } catch (const std::exception&) {
        }
    }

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
    SharedDocument::ReleaseKept();
    s.keptTemplate.drop(s.lost);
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

void exportFollows(bool follows)
{
    shared().exportFollows = follows;
}

void recycleIfWorn()
{
    Shared& s = shared();
    s.unwritten.clear();
    SharedDocument::ReleaseKept();
    // An office holding its template is kept for the next notice until the pool's
    // policy would replace it; without one, it goes back to the pool as after any use.
    if (s.office && s.keptTemplate.state() != KeptTemplate::State::Empty && !s.lost) {
        bool worn = true;
        try {
            worn = s.keptTemplate.officeWorn();
            if (!worn)
                s.keptTemplate.countUse();
        } catch (const std::exception&) {
        }
        if (!worn)
            return;
    }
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
    const bool unwritten = !notice.isEmpty() && s.unwritten == notice;
    s.unwritten.clear();
    if (!s.kept || s.keptFile != notice || s.lost) {
        SharedDocument::ReleaseKept();
        if (unwritten)
            throw Word::AutomationError(QStringLiteral("The office ended before the notice was exported"));
        s.converting = true;
        const auto done = qScopeGuard([&] { s.converting = false; });
        ConvertNotice(notice, out, format);
        return;
    }
    auto doc = std::move(s.kept);
    s.kept.reset();
    s.keptFile.clear();
    doc->exportTo(out, format);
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
