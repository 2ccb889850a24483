#pragma once

#include "office/uno/UnoRuntime.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>

#include <optional>
#include <utility>
#include <vector>

// Where a text document's stories are: the one walk that both the fill and the check of a
// kept template use, so that the check reads every story the fill may change and no
// other. Inside a call to the office.
namespace DocumentStories {

// Where the headers, footers and comments were found in a document loaded from some
// bytes: looking through every page style and every text field costs a hundred calls to
// the office, the same for each document loaded from the same bytes.
struct Layout
{
    std::vector<std::pair<OUString, int>> headerFooters; // page style, story (see walk)
    bool comments = false;
};

struct Stories
{
    // The main text first, then the headers and footers of the page styles in use, text
    // frames (Word's text boxes), footnotes and endnotes; each object once.
    std::vector<css::uno::Reference<css::text::XText>> texts;
    // The comments' fields: the text a comment shows is its field's "Content".
    std::vector<css::uno::Reference<css::beans::XPropertySet>> comments;
    Layout layout; // where they were found
};

// Every story of `model`; with `known`, the headers, footers and comments where a
// document from the same bytes had them.
Stories walk(
    const css::uno::Reference<css::text::XTextDocument>& model, const std::optional<Layout>& known = {});

} // namespace DocumentStories
