#include "office/uno/OfficeRange.h"

#include "office/uno/OfficeDocument.h"
#include "office/uno/OfficeFind.h"
#include "office/uno/OfficeInstance.h"
#include "office/uno/TextRuns.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextRangeCompare.hpp>

#include <vector>

using namespace css;

namespace {

// The value as document text: one line break for each CR LF, CR, LF, vertical tab (a soft
// line break on other programs' clipboards) and form feed. The other control characters
// cannot stand in a Word 97 text, and one of them makes the office drop the whole value:
// they are left out, tab excepted.
QString documentText(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        if (c == u'\r') {
            if (i + 1 < value.size() && value.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char('\n');
        } else if (c == u'\n' || c == u'\v' || c == u'\f') {
            out += QLatin1Char('\n');
        } else if (c >= 0x20 || c == u'\t') {
            out += QChar(c);
        }
    }
    return out;
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Start offsets of the non-overlapping occurrences of the search text in `text`.
std::vector<int> occurrences(const QString& text, const OfficeRange::Search& s)
{
    std::vector<int> out;
    const Qt::CaseSensitivity cs = s.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    int from = 0;
    for (;;) {
        const int at = text.indexOf(s.text, from, cs);
        if (at < 0)
            break;
        const int end = at + s.text.size();
        const bool whole
            = (at == 0 || !isWordChar(text.at(at - 1))) && (end == text.size() || !isWordChar(text.at(end)));
        if (!s.matchWholeWord || whole) {
            out.push_back(at);
            from = end;
        } else {
            from = at + 1;
        }
    }
    return out;
}

// False when `text` cannot hold a match. Letter case is compared loosely and soft hyphens,
// which the office's search skips, are left out, so that the answer errs to "maybe".
bool mayContain(QString text, const OfficeRange::Search& s)
{
    text.remove(QChar(0x00AD));
    return text.contains(s.text, Qt::CaseInsensitive);
}

void moveRight(const uno::Reference<text::XTextCursor>& cursor, int count, bool expand)
{
    // goRight counts in 16-bit steps.
    while (count > 0) {
        const sal_Int16 step = static_cast<sal_Int16>(std::min(count, 0x7fff));
        cursor->goRight(step, expand);
        count -= step;
    }
}

} // namespace

OfficeRange::OfficeRange(
    std::shared_ptr<OfficeDocument> document, uno::Reference<text::XText> text, Kind kind)
    : m_document(std::move(document))
    , m_text(std::move(text))
    , m_kind(kind)
{
}

OfficeRange::OfficeRange(std::shared_ptr<OfficeDocument> document, uno::Reference<beans::XPropertySet> comment)
    : m_document(std::move(document))
    , m_comment(std::move(comment))
    , m_kind(Kind::Comment)
{
}

OfficeRange::~OfficeRange() = default;

std::shared_ptr<Word::FindImpl> OfficeRange::find()
{
    m_document->checkOpen();
    auto f = m_find.lock();
    if (!f) {
        f = std::make_shared<OfficeFind>(shared_from_this());
        m_find = f;
    }
    return f;
}

void OfficeRange::copyAsPicture()
{
    if (m_kind != Kind::WholeDocument)
        throw Word::AutomationError(QStringLiteral("CopyAsPicture is available for the whole document only"));
    m_document->copyAsPicture();
}

bool OfficeRange::execute(const Search& search)
{
    m_document->checkOpen();
    if (search.text.isEmpty())
        return false;
    switch (m_kind) {
    case Kind::ShapeText:
        return executeInShape(search);
    case Kind::Comment:
        return executeInComment(search);
    default:
        return executeInStory(search);
    }
}

bool OfficeRange::executeInComment(const Search& s)
{
    // The office shows a comment from its field's content; text changed through the
    // comment's text object would not reach the field.
    const QString value = documentText(s.replacement);
    return m_document->instance().call("Execute", [&] {
        OUString content;
        m_comment->getPropertyValue("Content") >>= content;
        QString text = UnoRuntime::toQt(content);
        std::vector<int> hits = occurrences(text, s);
        if (hits.empty() || s.replace == 0)
            return !hits.empty();
        if (s.replace == 1)
            hits = { s.forward ? hits.front() : hits.back() };
        m_document->noteEdit();
        for (auto it = hits.rbegin(); it != hits.rend(); ++it)
            text.replace(*it, int(s.text.size()), value);
        m_comment->setPropertyValue("Content", uno::Any(UnoRuntime::toUno(text)));
        return true;
    });
}

bool OfficeRange::executeInStory(const Search& s)
{
    // LF becomes a line break in Writer text; a CR would become a paragraph break.
    const OUString value = UnoRuntime::toUno(documentText(s.replacement));
    return m_document->instance().call("Execute", [&] {
        if (m_kind == Kind::Story)
            return executeInRuns(s, value);
        // Every occurrence in the main text, where no other story can hold one: the
        // document replaces them all in one call. A line break needs the way below.
        const QString plain = UnoRuntime::toQt(value);
        if (m_kind == Kind::MainText && s.replace == 2 && !plain.contains(QLatin1Char('\n'))
            && !m_document->otherStoryMayContain([&](const QString& text) { return mayContain(text, s); })) {
            m_document->forgetStoryText(m_text);
            m_document->noteEdit();
            return m_document->replaceAll(s.text, plain, s.matchCase, s.matchWholeWord) > 0;
        }
        // The document's search covers the main text and what the pages show of the other
        // stories; keep the hits of this one. The text accepts only ranges of its own
        // story (tables of the main text included).
        uno::Reference<container::XIndexAccess> found
            = m_document->findAll(s.text, s.matchCase, s.matchWholeWord);
        if (!m_compare.is())
            m_compare.set(m_text, uno::UNO_QUERY_THROW);
        std::vector<uno::Reference<text::XTextRange>> hits;
        const sal_Int32 count = found.is() ? found->getCount() : 0;
        for (sal_Int32 i = 0; i < count; ++i) {
            uno::Reference<text::XTextRange> range(found->getByIndex(i), uno::UNO_QUERY);
            if (!range.is())
                continue;
            try {
                m_compare->compareRegionStarts(range, range);
                hits.push_back(range);
            } catch (const lang::IllegalArgumentException&) {
            }
        }
        if (hits.empty() || s.replace == 0)
            return !hits.empty();
        if (s.replace == 1)
            hits = { s.forward ? hits.front() : hits.back() };
        m_document->forgetStoryText(m_text);
        m_document->noteEdit();
        for (const auto& range : hits)
            range->setString(value);
        return true;
    });
}

bool OfficeRange::executeInRuns(const Search& s, const OUString& value)
{
    // Headers, footers, frames and notes are read piece by piece: the document's search
    // misses the headers no page shows yet.
    if (!mayContain(m_document->storyText(m_text), s))
        return false;
    auto& held = m_document->held();
    const std::vector<TextRuns::Run> runs = TextRuns::read(m_text, held);
    struct Hit
    {
        const TextRuns::Run* run;
        int at;
    };
    std::vector<Hit> hits;
    for (const auto& run : runs)
        for (int at : occurrences(run.text, s))
            hits.push_back({ &run, at });
    if (hits.empty() || s.replace == 0)
        return !hits.empty();
    if (s.replace == 1)
        hits = { s.forward ? hits.front() : hits.back() };
    m_document->forgetStoryText(m_text);
    m_document->noteEdit();
    // Last first: the earlier occurrences of a paragraph stay where they were.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it)
        TextRuns::replace(*it->run, it->at, int(s.text.size()), value, held);
    return true;
}

bool OfficeRange::executeInShape(const Search& s)
{
    // Drawing-shape text keeps no line break in a ".doc": a paragraph break stands in.
    const OUString value = UnoRuntime::toUno(documentText(s.replacement));
    return m_document->instance().call("Execute", [&] {
        // Every object made here lives until the document is closed: the office ends
        // them on a thread of its own, without its lock, and a drawing shape's text
        // objects then corrupt its memory (see OfficeDocument::held()).
        auto& held = m_document->held();
        uno::Reference<container::XEnumerationAccess> access(m_text, uno::UNO_QUERY_THROW);
        uno::Reference<container::XEnumeration> paragraphs = access->createEnumeration();
        held.push_back(paragraphs);
        struct Hit
        {
            uno::Reference<text::XTextRange> paragraph;
            int offset;
        };
        std::vector<Hit> hits;
        while (paragraphs->hasMoreElements()) {
            uno::Reference<text::XTextRange> paragraph(paragraphs->nextElement(), uno::UNO_QUERY);
            if (!paragraph.is())
                continue;
            held.push_back(paragraph);
            for (int at : occurrences(UnoRuntime::toQt(paragraph->getString()), s))
                hits.push_back({ paragraph, at });
        }
        if (hits.empty() || s.replace == 0)
            return !hits.empty();
        if (s.replace == 1)
            hits = { s.forward ? hits.front() : hits.back() };
        m_document->forgetStoryText(m_text);
        m_document->noteEdit();
        // Last first: a value that adds paragraphs leaves the earlier hits in place.
        for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
            const uno::Reference<text::XTextRange> start = it->paragraph->getStart();
            held.push_back(start);
            uno::Reference<text::XTextCursor> cursor = m_text->createTextCursorByRange(start);
            held.push_back(cursor);
            moveRight(cursor, it->offset, false);
            moveRight(cursor, s.text.size(), true);
            cursor->setString(value);
        }
        return true;
    });
}
