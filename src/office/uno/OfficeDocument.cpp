// A document's stories, where they are (looked up once per template), and the search
// through them.

#include "office/uno/OfficeDocument.h"

#include "office/uno/DocumentStories.h"
#include "office/uno/OfficeInstance.h"
#include "office/uno/OfficeRange.h"
#include "office/uno/OfficeShape.h"
#include "office/uno/TextRuns.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <mutex>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/util/XSearchDescriptor.hpp>

using namespace css;

namespace {

using StoryLayout = DocumentStories::Layout;

// Story layouts by source digest, shared by every document in the process under one mutex. At most
// kKept entries are held; the oldest goes first.
class StoryLayouts
{
public:
    std::optional<StoryLayout> find(const QByteArray& source)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A linear scan, since there are at most eight entries.
        for (const auto& [key, layout] : m_layouts)
            if (key == source)
                return layout;
        return std::nullopt;
    }
    void remember(const QByteArray& source, StoryLayout layout)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With eight entries held, a ninth remember drops the first one added before appending.
        if (m_layouts.size() >= kKept)
            m_layouts.pop_front();
        m_layouts.emplace_back(source, std::move(layout));
    }

private:
    static constexpr size_t kKept = 8;
    std::mutex m_mutex;
    std::deque<std::pair<QByteArray, StoryLayout>> m_layouts;
};

StoryLayouts& storyLayouts()
{
    // Built on first use and shared from then on.
    static StoryLayouts layouts;
    return layouts;
}

} // namespace

OfficeDocument::OfficeDocument(
    std::shared_ptr<OfficeInstance> instance, uno::Reference<text::XTextDocument> model)
    : m_instance(std::move(instance))
    , m_model(std::move(model))
{
}

OfficeDocument::~OfficeDocument() = default;

void OfficeDocument::checkOpen() const
{
    // The office is checked first, so a closed document of a lost office reports InstanceLost.
    if (m_instance->ended())
        throw Word::InstanceLost(QLatin1String(OfficeInstance::kDisconnected));
    if (m_closed)
        throw Word::AutomationError(QStringLiteral("Object has been deleted (the document is closed)"));
}

std::vector<std::shared_ptr<Word::RangeImpl>> OfficeDocument::storyRanges()
{
    checkOpen();
    if (m_stories.empty())
        m_instance->call("StoryRanges", [&] {
            // A document changed before this lookup may differ from its source.
            const bool cacheable = !m_source.isEmpty() && !m_edited;
            const std::optional<StoryLayout> known = cacheable ? storyLayouts().find(m_source) : std::nullopt;
            DocumentStories::Stories stories = DocumentStories::walk(m_model, known);
            if (cacheable && !known)
                storyLayouts().remember(m_source, std::move(stories.layout));
            m_stories = std::move(stories.texts);
            m_comments = std::move(stories.comments);
        });
    std::vector<std::shared_ptr<Word::RangeImpl>> ranges;
    // Index 0 is the main text and the comments follow the stories. For example, three stories and
    // two comments give MainText, Story, Story, then two comment ranges.
    for (size_t i = 0; i < m_stories.size(); ++i) {
        const auto kind = i == 0 ? OfficeRange::Kind::MainText : OfficeRange::Kind::Story;
        // shared_from_this needs the document to be owned by a shared_ptr. Each range keeps it
        // alive.
        ranges.push_back(std::make_shared<OfficeRange>(shared_from_this(), m_stories[i], kind));
    }
    for (const auto& comment : m_comments)
        ranges.push_back(std::make_shared<OfficeRange>(shared_from_this(), comment));
    return ranges;
}

std::vector<std::shared_ptr<Word::ShapeImpl>> OfficeDocument::shapes()
{
    checkOpen();
    const auto list = m_instance->call("Shapes", [&] {
        std::vector<uno::Reference<drawing::XShape>> out;
        uno::Reference<drawing::XDrawPageSupplier> supplier(m_model, uno::UNO_QUERY_THROW);
        // Writer has one draw page; the interface is marked deprecated for Draw's sake.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        uno::Reference<container::XIndexAccess> page(supplier->getDrawPage(), uno::UNO_QUERY_THROW);
#pragma GCC diagnostic pop
        for (sal_Int32 i = 0; i < page->getCount(); ++i) {
            // Elements of the draw page that are not shapes are skipped.
            uno::Reference<drawing::XShape> shape(page->getByIndex(i), uno::UNO_QUERY);
            if (shape.is())
                out.push_back(shape);
        }
        return out;
    });
    std::vector<std::shared_ptr<Word::ShapeImpl>> shapes;
    for (const auto& s : list)
        shapes.push_back(std::make_shared<OfficeShape>(shared_from_this(), s));
    return shapes;
}

std::shared_ptr<Word::RangeImpl> OfficeDocument::range()
{
    checkOpen();
    const auto body = m_instance->call("Range", [&] { return m_model->getText(); });
    return std::make_shared<OfficeRange>(shared_from_this(), body, OfficeRange::Kind::WholeDocument);
}

void OfficeDocument::prepareSearch(const QString& text, bool matchCase, bool wholeWord)
{
    // The descriptor is made once per document, with regular expressions and similarity search
    // switched off once.
    if (!m_search.is()) {
        m_replaceable.set(m_model, uno::UNO_QUERY_THROW);
        m_search = m_replaceable->createSearchDescriptor();
        uno::Reference<beans::XPropertySet> props(m_search, uno::UNO_QUERY_THROW);
        props->setPropertyValue("SearchRegularExpression", uno::Any(false));
        props->setPropertyValue("SearchSimilarity", uno::Any(false));
    }
    uno::Reference<beans::XPropertySet> props(m_search, uno::UNO_QUERY_THROW);
    // The -1 start makes the first call send both options. A later call with the same matchCase (1
    // == 1) sends nothing.
    if (m_searchCase != int(matchCase)) {
        props->setPropertyValue("SearchCaseSensitive", uno::Any(matchCase));
        m_searchCase = matchCase;
    }
    if (m_searchWords != int(wholeWord)) {
        props->setPropertyValue("SearchWords", uno::Any(wholeWord));
        m_searchWords = wholeWord;
    }
    m_search->setSearchString(UnoRuntime::toUno(text));
}

uno::Reference<container::XIndexAccess> OfficeDocument::findAll(
    const QString& text, bool matchCase, bool wholeWord)
{
    prepareSearch(text, matchCase, wholeWord);
    // m_replaceable is set only by prepareSearch, so it must run first.
    return m_replaceable->findAll(m_search);
}

int OfficeDocument::replaceAll(const QString& text, const QString& value, bool matchCase, bool wholeWord)
{
    prepareSearch(text, matchCase, wholeWord);
    // The replace descriptor is the search descriptor itself, queried for another interface.
    if (!m_replace.is())
        m_replace.set(m_search, uno::UNO_QUERY_THROW);
    m_replace->setReplaceString(UnoRuntime::toUno(value));
    return m_replaceable->replaceAll(m_search);
}

bool OfficeDocument::otherStoryMayContain(const std::function<bool(const QString&)>& mayContain)
{
    // Starts at 1 to skip the main text. Before storyRanges() has filled m_stories the loop runs
    // no times and the answer is false.
    for (size_t i = 1; i < m_stories.size(); ++i)
        if (mayContain(storyText(m_stories[i])))
            return true;
    return false;
}

const QString& OfficeDocument::storyText(const uno::Reference<text::XText>& text)
{
    // Keyed by the XInterface pointer, which gives one object the same key whichever interface
    // reached it. A miss reads the story and caches the result.
    const uno::Reference<uno::XInterface> key(text, uno::UNO_QUERY);
    auto it = m_storyTexts.find(key.get());
    if (it != m_storyTexts.end())
        return it->second;
    // Read piece by piece: the text of a header, footer or frame skips the tables it
    // starts with, and has none at all when it ends in one ("no text available").
    return m_storyTexts.emplace(key.get(), TextRuns::joined(TextRuns::read(text, m_held))).first->second;
}

void OfficeDocument::forgetStoryText(const uno::Reference<text::XText>& text)
{
    const uno::Reference<uno::XInterface> key(text, uno::UNO_QUERY);
    // Erasing a story that was never read does nothing.
    m_storyTexts.erase(key.get());
}

OUString OfficeDocument::fileUrl(const QString& path)
{
    return UnoRuntime::toUno(
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded));
}
