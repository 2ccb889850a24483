#pragma once

#include "office/WordSurface.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextRangeCompare.hpp>

#include <memory>

class OfficeDocument;
class OfficeFind;

// A story of a document: the main text with its tables, a header or footer, the text of
// a text frame, of a drawing shape or of a comment.
class OfficeRange : public Word::RangeImpl, public std::enable_shared_from_this<OfficeRange>
{
public:
    enum class Kind {
        MainText, // the main text with its tables: searched through the document's own search
        WholeDocument, // the main text, as Document.Range gives it
        Story, // a header, footer, text frame or note: read piece by piece (TextRuns)
        ShapeText, // text the document's search does not reach: drawing shapes
        Comment, // a comment's text, kept in its field
    };

    // How Execute searches and what it does.
    struct Search
    {
        QString text;
        QString replacement;
        bool forward = true;
        bool matchCase = false;
        bool matchWholeWord = false;
        int replace = 0; // 0 none, 1 the first occurrence, 2 every occurrence
    };

    OfficeRange(
        std::shared_ptr<OfficeDocument> document, css::uno::Reference<css::text::XText> text, Kind kind);
    // A comment, by its field.
    OfficeRange(std::shared_ptr<OfficeDocument> document, css::uno::Reference<css::beans::XPropertySet> comment);
    ~OfficeRange() override;

    std::shared_ptr<Word::FindImpl> find() override;
    void copyAsPicture() override;

    // Returns whether the text occurs in the range.
    bool execute(const Search& search);

    // The find settings stay with the range, as the word processor keeps them: a find
    // object taken again from the same range sees what an earlier one set.
    Search& findSettings() { return m_findSettings; }

private:
    bool executeInStory(const Search& search);
    bool executeInRuns(const Search& search, const rtl::OUString& value);
    bool executeInShape(const Search& search);
    bool executeInComment(const Search& search);

    std::shared_ptr<OfficeDocument> m_document;
    css::uno::Reference<css::text::XText> m_text;
    css::uno::Reference<css::beans::XPropertySet> m_comment;
    css::uno::Reference<css::text::XTextRangeCompare> m_compare;
    Kind m_kind;
    std::weak_ptr<OfficeFind> m_find; // the same find object while it is held
    Search m_findSettings;
};
