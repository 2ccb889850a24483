#include "FakeWord.h"

#include "office/PictureHandOver.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

using Word::AutomationError;

namespace {

QJsonArray ToArray(const QStringList& list)
{
    QJsonArray a;
    for (const auto& s : list)
        a.append(s);
    return a;
}

QStringList FromArray(const QJsonValue& v)
{
    QStringList out;
    // A value that is not an array gives an empty list, and an item that is not a string gives an
    // empty string.
    for (const auto& item : v.toArray())
        out << item.toString();
    return out;
}

// Text shared by a range and its find object.
using Text = std::shared_ptr<QString>;

// Only the search text, replacement text and match case change what execute does; the other
// setters only record the call.
class FakeFind : public Word::FindImpl
{
public:
    FakeFind(FakeWord* word, Text text)
        : m_word(word)
        , m_text(std::move(text))
    {
    }

    void clearFormatting() override { m_word->call("Find.ClearFormatting"); }
    void clearReplacementFormatting() override { m_word->call("Replacement.ClearFormatting"); }
    void setText(const QString& text) override
    {
        m_word->call("Find.Text");
        m_find = text;
    }
    void setReplacementText(const QString& text) override
    {
        m_word->call("Replacement.Text");
        m_replacement = text;
    }
    void setForward(bool) override { m_word->call("Find.Forward"); }
    void setWrap(int) override { m_word->call("Find.Wrap"); }
    void setFormat(bool) override { m_word->call("Find.Format"); }
    void setMatchCase(bool value) override
    {
        m_word->call("Find.MatchCase");
        m_matchCase = value;
    }
    void setMatchWholeWord(bool) override { m_word->call("Find.MatchWholeWord"); }
    void setMatchWildcards(bool) override { m_word->call("Find.MatchWildcards"); }
    void setMatchSoundsLike(bool) override { m_word->call("Find.MatchSoundsLike"); }
    void setMatchAllWordForms(bool) override { m_word->call("Find.MatchAllWordForms"); }

    bool execute(const Word::ExecuteArgs& args) override
    {
        m_word->call("Find.Execute");
        // A text that begins with brokenText makes Execute throw, when brokenText is set.
        if (!m_word->brokenText.isEmpty() && m_text->startsWith(m_word->brokenText))
            throw Word::AutomationError(QStringLiteral("no text available"));
        // Texts passed to Execute win over those set earlier.
        const QString find = args.findText.value_or(m_find);
        const QString replacement = args.replaceWith.value_or(m_replacement);
        // An empty search text finds nothing.
        if (find.isEmpty())
            return false;
        const Qt::CaseSensitivity cs = m_matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
        const bool found = m_text->contains(find, cs);
        // Only wdReplaceAll edits the shared text, replacing every match: "a-a" with find "a" and
        // replacement "b" becomes "b-b".
        if (found && args.replace == Word::wdReplaceAll)
            m_text->replace(find, replacement, cs);
        return found;
    }

private:
    FakeWord* m_word;
    Text m_text;
    QString m_find;
    QString m_replacement;
    bool m_matchCase = false;
};

class FakeRange : public Word::RangeImpl
{
public:
    FakeRange(FakeWord* word, Text text)
        : m_word(word)
        , m_text(std::move(text))
    {
    }

    std::shared_ptr<Word::FindImpl> find() override
    {
        m_word->call("Range.Find");
        // Made on first use and kept, so settings made through one find() call hold for the next.
        if (!m_find)
            m_find = std::make_shared<FakeFind>(m_word, m_text);
        return m_find;
    }

    void copyAsPicture() override
    {
        m_word->call("Range.CopyAsPicture");
        // When copyPutsPicture is off, nothing is handed over and lastPicture stays as it was.
        if (!m_word->copyPutsPicture)
            return;
        QImage page(m_word->pictureSize, QImage::Format_RGB32);
        page.fill(Qt::white);
        // A small black bar makes the page not blank; the same image is kept in lastPicture for
        // the test to compare.
        QPainter(&page).fillRect(4, 4, 20, 3, Qt::black);
        m_word->lastPicture = page;
        Word::PictureHandOver::put(page);
    }

    const Text& text() const { return m_text; }

private:
    FakeWord* m_word;
    Text m_text;
    std::shared_ptr<FakeFind> m_find;
};

class FakeShape : public Word::ShapeImpl
{
public:
    FakeShape(FakeWord* word, Text text)
        : m_word(word)
        , m_range(std::make_shared<FakeRange>(word, std::move(text)))
    {
    }

    bool hasText() override
    {
        m_word->call("TextFrame.HasText");
        return !m_range->text()->isEmpty();
    }
    std::shared_ptr<Word::RangeImpl> textRange() override
    {
        m_word->call("TextFrame.TextRange");
        return m_range;
    }
    const Text& text() const { return m_range->text(); }

private:
    FakeWord* m_word;
    std::shared_ptr<FakeRange> m_range;
};

class FakeDocument : public Word::DocumentImpl
{
public:
    // Each string is copied into its own shared text.
    FakeDocument(FakeWord* word, const FakeContent& content)
        : m_word(word)
    {
        for (const auto& s : content.stories)
            m_stories.push_back(std::make_shared<FakeRange>(word, std::make_shared<QString>(s)));
        for (const auto& s : content.shapes)
            m_shapes.push_back(std::make_shared<FakeShape>(word, std::make_shared<QString>(s)));
    }

    bool closed = false;

    std::vector<std::shared_ptr<Word::RangeImpl>> storyRanges() override
    {
        need("Document.StoryRanges");
        // Returns the same range objects each time, so edits made through one call persist.
        return { m_stories.begin(), m_stories.end() };
    }
    std::vector<std::shared_ptr<Word::ShapeImpl>> shapes() override
    {
        need("Document.Shapes");
        return { m_shapes.begin(), m_shapes.end() };
    }
    std::shared_ptr<Word::RangeImpl> range() override
    {
        need("Document.Range");
        // A document with no stories gets one empty story, which saveAs then writes.
        if (m_stories.empty())
            m_stories.push_back(std::make_shared<FakeRange>(m_word, std::make_shared<QString>()));
        return m_stories.front();
    }
    void saveAs(const QString& fileName, int fileFormat) override
    {
        need("Document.SaveAs");
        // The format is only recorded; the file is always written as JSON.
        m_word->savedFormats << fileFormat;
        FakeContent content;
        for (const auto& r : m_stories)
            content.stories << *r->text();
        for (const auto& s : m_shapes)
            content.shapes << *s->text();
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content.toJson()) < 0)
            throw AutomationError(QStringLiteral("Word cannot save this file: %1").arg(fileName));
    }
    void close(std::optional<int>) override
    {
        need("Document.Close");
        // Later calls on this document throw, and activeDocument passes it over.
        closed = true;
    }

private:
    void need(const char* member)
    {
        m_word->call(QLatin1String(member));
        // The call is recorded and counted before the closed check, so calls on a closed document
        // still show in calls.
        if (closed)
            throw AutomationError(QStringLiteral("The object has been deleted."));
    }

    FakeWord* m_word;
    std::vector<std::shared_ptr<FakeRange>> m_stories;
    std::vector<std::shared_ptr<FakeShape>> m_shapes;
};

class FakeApplication : public Word::ApplicationImpl
{
public:
    explicit FakeApplication(FakeWord* word)
        : m_word(word)
    {
        // live counts the application objects that have not been destroyed.
        ++m_word->live;
    }
    ~FakeApplication() override { --m_word->live; }

    std::shared_ptr<Word::DocumentImpl> open(const QString& fileName, std::optional<bool> readOnly) override
    {
        need("Documents.Open");
        // Records readOnly as passed, std::nullopt when the caller left it out.
        m_word->openReadOnly << readOnly;
        FakeContent content;
        try {
            content = FakeContent::fromFile(fileName);
        } catch (const AutomationError&) {
            // A file that exists but is not fake JSON opens with otherFilesOpenAs, when that is
            // set; a missing file always rethrows.
            if (!m_word->otherFilesOpenAs || !QFileInfo(fileName).isFile())
                throw;
            content = *m_word->otherFilesOpenAs;
        }
        auto doc = std::make_shared<FakeDocument>(m_word, content);
        m_documents.push_back(doc);
        return doc;
    }
    void setDisplayAlerts(bool) override { need("Application.DisplayAlerts"); }
    std::shared_ptr<Word::DocumentImpl> activeDocument() override
    {
        need("Application.ActiveDocument");
        // The most recently opened document still open.
        for (auto it = m_documents.rbegin(); it != m_documents.rend(); ++it)
            if (!(*it)->closed)
                return *it;
        throw AutomationError(QStringLiteral("This command is not available because no document is open."));
    }
    void quit() override
    {
        need("Application.quit");
        // A second quit throws in need before quits is counted again.
        m_quit = true;
        ++m_word->quits;
    }

private:
    void need(const char* member)
    {
        m_word->call(QLatin1String(member));
        if (m_quit)
            throw AutomationError(
                QStringLiteral("The remote server machine does not exist or is unavailable"));
    }

    FakeWord* m_word;
    bool m_quit = false;
    std::vector<std::shared_ptr<FakeDocument>> m_documents;
};

} // namespace

QByteArray FakeContent::toJson() const
{
    return QJsonDocument(QJsonObject { { "stories", ToArray(stories) }, { "shapes", ToArray(shapes) } })
        .toJson();
}

FakeContent FakeContent::fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AutomationError(QStringLiteral("Sorry, we couldn't find your file: %1").arg(path));
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll());
    if (!json.isObject())
        throw AutomationError(QStringLiteral("Word found unreadable content in %1").arg(path));
    // Missing keys read as empty lists.
    return { FromArray(json[QLatin1String("stories")]), FromArray(json[QLatin1String("shapes")]) };
}

FakeWord::FakeWord()
{
    // The factory captures this, so the destructor replaces it with nullptr.
    Word::RegisterClass(
        QStringLiteral("Word.Application"), [this]() -> std::shared_ptr<Word::ApplicationImpl> {
            call(QStringLiteral("CreateObject"));
            ++created;
            return std::make_shared<FakeApplication>(this);
        });
}

FakeWord::~FakeWord()
{
    Word::RegisterClass(QStringLiteral("Word.Application"), nullptr);
}

void FakeWord::failAt(const QString& member, int call)
{
    // Counts start at 1, so failAt(member, 1) fails the first call; several call numbers can be
    // listed.
    m_faults[member] << call;
}

void FakeWord::lose() const
{
    // lossesDie picks whether a loss throws InstanceDied or InstanceLost.
    if (lossesDie)
        throw Word::InstanceDied(lossDescription);
    throw Word::InstanceLost(lossDescription);
}

void FakeWord::call(const QString& member)
{
    // onCall sees the member before it is recorded or can fail.
    if (onCall)
        onCall(member);
    calls << member;
    const int n = ++m_counts[member];
    // CreateObject starts a fresh instance; once lost, every other call throws until then.
    if (member == QLatin1String("CreateObject"))
        m_lost = false; // a new instance
    else if (m_lost)
        lose();
    // A loss listed for this call number marks the instance lost and throws at once.
    if (m_losses.value(member).contains(n)) {
        m_lost = true;
        lose();
    }
    // A fault throws only on its own call; it is checked after the loss checks.
    if (m_faults.value(member).contains(n))
        throw AutomationError(QStringLiteral("Method '%1' failed").arg(member));
}
