/*
 * Collects every text object of a document that a fill or a check must reach, in a fixed order:
 * main text, headers and footers, frames, footnotes and endnotes, then comment fields. Alongside
 * the texts it records in Layout the page style and story index of each header and footer, and
 * whether there are comments. With a Layout from an earlier walk it goes straight to those page
 * styles and stories. It skips the style search when none were recorded, and the field scan when
 * no comments were. Texts are kept once each, compared by object identity.
 */
#include "office/uno/DocumentStories.h"

#include <com/sun/star/beans/XPropertySetInfo.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/style/XStyle.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/text/XEndnotesSupplier.hpp>
#include <com/sun/star/text/XFootnotesSupplier.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/text/XTextFramesSupplier.hpp>

#include <algorithm>

using namespace css;

namespace DocumentStories {

namespace {

// The index is the story number kept in Layout: 0–2 are headers, 3–5 footers, each as right, left,
// first. E.g. story 4 is FooterTextLeft.
const char* const kHeaderFooterStories[] = { "HeaderText", "HeaderTextLeft", "HeaderTextFirst", "FooterText",
    "FooterTextLeft", "FooterTextFirst" };

using Texts = std::vector<uno::Reference<text::XText>>;

// Adds `text` unless an identical object is listed already (shared headers repeat).
void addText(Texts& texts, const uno::Reference<text::XText>& text)
{
    // Reference equality compares objects, so a header shared by left and right pages is listed
    // only once.
    if (text.is() && std::find(texts.begin(), texts.end(), text) == texts.end())
        texts.push_back(text);
}

void addStory(
    Stories& out, const OUString& styleName, const uno::Reference<beans::XPropertySet>& props, int story)
{
    uno::Reference<text::XText> t;
    // A story whose property gives no text is neither recorded nor added.
    props->getPropertyValue(OUString::createFromAscii(kHeaderFooterStories[story])) >>= t;
    // Recorded even when addText finds the text already listed, so a replay of the layout asks for
    // the same stories again.
    if (t.is())
        out.layout.headerFooters.emplace_back(styleName, story);
    addText(out.texts, t);
}

// The page styles the pages use: those of the text, and those that follow one of them
// (the pages after a first page of its own).
std::vector<OUString> usedPageStyles(const uno::Reference<container::XNameAccess>& pageStyles)
{
    std::vector<OUString> used;
    for (const OUString& name : pageStyles->getElementNames()) {
        uno::Reference<style::XStyle> style(pageStyles->getByName(name), uno::UNO_QUERY_THROW);
        // isInUse picks the styles the document applies.
        if (style->isInUse())
            used.push_back(name);
    }
    // An index loop, because adding a follow style grows the vector and that follow is then
    // visited too. E.g. A is in use and follows to B, which follows to A: B is added and visited,
    // and A is not added twice.
    for (size_t i = 0; i < used.size(); ++i) {
        uno::Reference<beans::XPropertySet> props(pageStyles->getByName(used[i]), uno::UNO_QUERY_THROW);
        OUString follow;
        // Not every page style has FollowStyle; without it, follow stays empty.
        if (props->getPropertySetInfo()->hasPropertyByName("FollowStyle"))
            props->getPropertyValue("FollowStyle") >>= follow;
        if (!follow.isEmpty() && pageStyles->hasByName(follow)
            && std::find(used.begin(), used.end(), follow) == used.end())
            used.push_back(follow);
    }
    return used;
}

// The headers and footers a page style shows: left pages and the first page have texts
// of their own only when they are not shared with the right pages.
void addPageStyle(Stories& out, const OUString& name, const uno::Reference<beans::XPropertySet>& props)
{
    const auto info = props->getPropertySetInfo();
    auto flag = [&](const char* property) {
        const OUString key = OUString::createFromAscii(property);
        bool value = false; // void while the header or footer is off
        if (info->hasPropertyByName(key))
            props->getPropertyValue(key) >>= value;
        return value;
    };
    const bool on[2] = { flag("HeaderIsOn"), flag("FooterIsOn") };
    // A shared flag that is missing or void reads false, so that part counts as its own text;
    // addStory then adds it only if its property yields a text.
    const bool left[2] = { !flag("HeaderIsShared"), !flag("FooterIsShared") };
    const bool first = !flag("FirstIsShared");
    for (int story = 0; story < 6; ++story) {
        const int kind = story % 3; // 0 right, 1 left, 2 first
        // E.g. story 5 (FooterTextFirst) has kind 2: it is added only when the footer is on and
        // the first page is not shared.
        if (on[story / 3] && (kind == 0 || (kind == 1 && left[story / 3]) || (kind == 2 && first)))
            addStory(out, name, props, story);
    }
}

void addHeadersAndFooters(
    Stories& out, const uno::Reference<text::XTextDocument>& model, const std::optional<Layout>& known)
{
    // A known layout without headers or footers skips the page-style lookup entirely.
    if (known && known->headerFooters.empty())
        return;
    uno::Reference<style::XStyleFamiliesSupplier> families(model, uno::UNO_QUERY_THROW);
    uno::Reference<container::XNameAccess> pageStyles(
        families->getStyleFamilies()->getByName("PageStyles"), uno::UNO_QUERY_THROW);
    if (known) {
        OUString lastName;
        uno::Reference<beans::XPropertySet> props;
        // props is fetched again only when the style name differs from the previous entry's, and
        // addPageStyle records each style's stories next to each other.
        for (const auto& [name, story] : known->headerFooters) {
            if (!props.is() || name != lastName)
                props.set(pageStyles->getByName(name), uno::UNO_QUERY_THROW);
            lastName = name;
            addStory(out, name, props, story);
        }
        return;
    }
    const std::vector<OUString> used = usedPageStyles(pageStyles);
    // Walks the office's own listing rather than `used`, so styles come in listing order, not in
    // the order their use was found.
    for (const OUString& name : pageStyles->getElementNames())
        if (std::find(used.begin(), used.end(), name) != used.end())
            addPageStyle(out, name,
                uno::Reference<beans::XPropertySet>(pageStyles->getByName(name), uno::UNO_QUERY_THROW));
}

void addFramesAndNotes(Stories& out, const uno::Reference<text::XTextDocument>& model)
{
    auto addEach = [&](const uno::Reference<container::XIndexAccess>& list) {
        // Items that are not texts are dropped by addText; a missing list adds nothing.
        for (sal_Int32 i = 0; list.is() && i < list->getCount(); ++i)
            addText(out.texts, uno::Reference<text::XText>(list->getByIndex(i), uno::UNO_QUERY));
    };
    // Text frames are required (UNO_QUERY_THROW). Footnotes and endnotes are read only when the
    // model supports them.
    uno::Reference<text::XTextFramesSupplier> frames(model, uno::UNO_QUERY_THROW);
    addEach(uno::Reference<container::XIndexAccess>(frames->getTextFrames(), uno::UNO_QUERY_THROW));
    uno::Reference<text::XFootnotesSupplier> footnotes(model, uno::UNO_QUERY);
    if (footnotes.is())
        addEach(footnotes->getFootnotes());
    uno::Reference<text::XEndnotesSupplier> endnotes(model, uno::UNO_QUERY);
    if (endnotes.is())
        addEach(endnotes->getEndnotes());
}

// Comments: their text lies outside the document's search.
void addComments(
    Stories& out, const uno::Reference<text::XTextDocument>& model, const std::optional<Layout>& known)
{
    uno::Reference<text::XTextFieldsSupplier> fields(model, uno::UNO_QUERY);
    // A known layout without comments skips the scan of every text field.
    if (!fields.is() || (known && !known->comments))
        return;
    uno::Reference<container::XEnumeration> all = fields->getTextFields()->createEnumeration();
    while (all.is() && all->hasMoreElements()) {
        uno::Reference<lang::XServiceInfo> info(all->nextElement(), uno::UNO_QUERY);
        // Only annotation fields count; every other field is skipped.
        if (!info.is() || !info->supportsService("com.sun.star.text.textfield.Annotation"))
            continue;
        // UNO_QUERY_THROW: an annotation without a property set makes the walk fail.
        out.comments.emplace_back(info, uno::UNO_QUERY_THROW);
        // Set only when a comment is found, so a later replay with comments false never scans.
        out.layout.comments = true;
    }
}

} // namespace

Stories walk(const uno::Reference<text::XTextDocument>& model, const std::optional<Layout>& known)
{
    Stories out;
    // The main text is pushed first and unconditionally, so index 0 is always the body.
    out.texts.push_back(model->getText());
    addHeadersAndFooters(out, model, known);
    addFramesAndNotes(out, model);
    addComments(out, model, known);
    return out;
}

} // namespace DocumentStories
