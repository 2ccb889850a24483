#pragma once

#include "office/uno/UnoRuntime.h"

#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextRange.hpp>

#include <vector>

// A story's text read piece by piece, without the document's search and without a cursor
// over the whole story: the search only reaches headers and footers that some page shows
// (the following pages' header of a one-page letterhead, the even pages' header), and a
// header, footer or frame that ends in a table has no cursor of its own ("no text
// available"). Inside a call to the office.
namespace TextRuns {

// A stretch of plain text of one paragraph, as the pieces of text between fields, notes
// and anchored objects; bookmarks, marks and format changes do not interrupt it.
struct Run
{
    struct Piece
    {
        css::uno::Reference<css::text::XTextRange> range;
        int start; // in `text`
    };
    std::vector<Piece> pieces;
    QString text;
};

// Every run of `text`, tables' cells included. Each object the walk gets from the office
// goes into `held`: see OfficeDocument::hold().
std::vector<Run> read(const css::uno::Reference<css::text::XText>& text,
    std::vector<css::uno::Reference<css::uno::XInterface>>& held);

// The runs' texts, one line each.
QString joined(const std::vector<Run>& runs);

// Replaces `length` characters from `at` (an offset into run.text) with `value`.
void replace(const Run& run, int at, int length, const OUString& value,
    std::vector<css::uno::Reference<css::uno::XInterface>>& held);

} // namespace TextRuns
