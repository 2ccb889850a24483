// A document's form fields (the check boxes of a form, as Word and Writer keep them: field
// marks in the text), found in every story and table, read and ticked.

#include "office/uno/OfficeDocument.h"

#include "office/uno/OfficeInstance.h"
#include "office/uno/UnoRuntime.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include <cppuhelper/weakref.hxx>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/text/XBookmarksSupplier.hpp>
#include <com/sun/star/text/XFormField.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextFramesSupplier.hpp>
#include <com/sun/star/text/XTextRangeCompare.hpp>
#include <com/sun/star/text/XTextTable.hpp>

using namespace css;

namespace {

constexpr const char* kCheckBoxType = "vnd.oasis.opendocument.field.FORMCHECKBOX";
// Word's types of the other form fields, as far as the fill tells them apart.
constexpr int kTextInput = 70;

struct Found
{
    uno::Reference<text::XFormField> field;
    QString name;
    QString caption;
    bool checkBox = false;
    uno::Reference<text::XTextRange> anchor;
};

// The office names the field marks it reads itself; Word keeps a form field's name as
// a bookmark around it: a field takes the name of the bookmark that starts where it does.
void NameByBookmarks(const uno::Reference<text::XTextDocument>& model, std::vector<Found>& found)
{
    uno::Reference<text::XBookmarksSupplier> supplier(model, uno::UNO_QUERY);
    uno::Reference<container::XNameAccess> bookmarks(supplier.is() ? supplier->getBookmarks() : nullptr);
    if (!bookmarks.is() || !bookmarks->hasElements())
        return;
    for (const OUString& name : bookmarks->getElementNames()) {
        uno::Reference<text::XTextContent> mark(bookmarks->getByName(name), uno::UNO_QUERY);
        const uno::Reference<text::XTextRange> at = mark.is() ? mark->getAnchor() : nullptr;
        if (!at.is())
            continue;
        uno::Reference<text::XTextRangeCompare> compare(at->getText(), uno::UNO_QUERY);
        for (Found& f : found) {
            if (!f.name.startsWith(QLatin1String("__")) || !f.anchor.is() || !compare.is())
                continue;
            try {
                if (compare->compareRegionStarts(at, f.anchor) == 0)
                    f.name = UnoRuntime::toQt(name);
            } catch (const lang::IllegalArgumentException&) {
                // another story's field
            }
        }
    }
}

// The form fields of `text` and of the tables in it, in the order of the text.
void Collect(const uno::Reference<text::XText>& text, std::vector<Found>& out)
{
    uno::Reference<container::XEnumerationAccess> paragraphs(text, uno::UNO_QUERY);
    if (!paragraphs.is())
        return;
    const uno::Reference<container::XEnumeration> each = paragraphs->createEnumeration();
    while (each->hasMoreElements()) {
        const uno::Any element = each->nextElement();
        uno::Reference<text::XTextTable> table(element, uno::UNO_QUERY);
        if (table.is()) {
            for (const OUString& cell : table->getCellNames())
                Collect(uno::Reference<text::XText>(table->getCellByName(cell), uno::UNO_QUERY), out);
            continue;
        }
        uno::Reference<container::XEnumerationAccess> portions(element, uno::UNO_QUERY);
        if (!portions.is())
            continue;
        const uno::Reference<container::XEnumeration> parts = portions->createEnumeration();
        Found* open = nullptr; // the field whose caption is being read
        bool captionDone = false;
        while (parts->hasMoreElements()) {
            uno::Reference<beans::XPropertySet> portion(parts->nextElement(), uno::UNO_QUERY);
            if (!portion.is())
                continue;
            OUString type;
            portion->getPropertyValue("TextPortionType") >>= type;
            if (type == "TextFieldStartEnd" || type == "TextFieldStart") {
                uno::Reference<text::XFormField> field(portion->getPropertyValue("Bookmark"), uno::UNO_QUERY);
                if (!field.is())
                    continue;
                Found f;
                f.field = field;
// Marked deprecated, yet the only way the interface says which kind of field it is.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
                f.checkBox = field->getFieldType() == OUString::createFromAscii(kCheckBoxType);
#pragma GCC diagnostic pop
                uno::Reference<container::XNamed> named(field, uno::UNO_QUERY);
                if (named.is())
                    f.name = UnoRuntime::toQt(named->getName());
                uno::Reference<text::XTextContent> content(field, uno::UNO_QUERY);
                if (content.is())
                    f.anchor = content->getAnchor();

                out.push_back(f);
                open = &out.back();
                captionDone = false;
            } else if (type == "Text" && open && !captionDone) {
                uno::Reference<text::XTextRange> range(portion, uno::UNO_QUERY);
                const QString part = range.is() ? UnoRuntime::toQt(range->getString()) : QString();
                const int tab = part.indexOf(QLatin1Char('\t'));
                open->caption += part.left(tab);
                captionDone = tab >= 0;
            } else if (type != "Text" && type != "Bookmark") { // Word's name of a field is a bookmark
                captionDone = open != nullptr;
            }
        }
    }
}

class OfficeFormField : public Word::FormFieldImpl
{
public:
    OfficeFormField(std::shared_ptr<OfficeDocument> document, Found found)
        : m_document(std::move(document))
        , m_found(std::move(found))
    {
    }

    QString name() override { return m_found.name; }
    QString caption() override { return m_found.caption.trimmed(); }
    int type() override { return m_found.checkBox ? Word::wdFieldFormCheckBox : kTextInput; }

    bool checked() override
    {
        m_document->checkOpen();
        return m_document->instance().call("CheckBox", [&] { return read(); });
    }

    void setChecked(bool value) override
    {
        m_document->checkOpen();
        m_document->instance().call("CheckBox", [&] {
            const bool before = read();
            if (before == value)
                return;
            uno::Reference<beans::XPropertySet> props(m_found.field, uno::UNO_QUERY_THROW);
            props->setPropertyValue("Checked", uno::Any(value));
            m_document->noteCheckBox(m_found.field, before);
        });
    }

private:
    bool read()
    {
        if (!m_found.checkBox)
            return false;
        uno::Reference<beans::XPropertySet> props(m_found.field, uno::UNO_QUERY_THROW);
        bool value = false;
        props->getPropertyValue("Checked") >>= value;
        return value;
    }

    std::shared_ptr<OfficeDocument> m_document;
    Found m_found;
};

// The form fields last found, by the document they are in: a template kept and filled
// again (the command line's batches) is walked once, not for every notice (a walk costs
// some 150 ms). The weak reference tells a document that is gone.
struct Kept
{
    uno::WeakReference<text::XTextDocument> model;
    std::vector<Found> found;
};

std::mutex g_keptMutex;
// Never destroyed: at the program's end its references would be let go after the UNO
// runtime they belong to.
std::vector<Kept>& g_kept = *new std::vector<Kept>;

std::optional<std::vector<Found>> KeptFor(const uno::Reference<text::XTextDocument>& model)
{
    std::lock_guard<std::mutex> lock(g_keptMutex);
    for (const Kept& k : g_kept)
        if (uno::Reference<text::XTextDocument>(k.model) == model)
            return k.found;
    return std::nullopt;
}

void Keep(const uno::Reference<text::XTextDocument>& model, const std::vector<Found>& found)
{
    std::lock_guard<std::mutex> lock(g_keptMutex);
    g_kept.erase(std::remove_if(g_kept.begin(), g_kept.end(),
                     [](const Kept& k) { return !uno::Reference<text::XTextDocument>(k.model).is(); }),
        g_kept.end());
    g_kept.push_back({ model, found });
}

} // namespace

std::vector<std::shared_ptr<Word::FormFieldImpl>> OfficeDocument::formFields()
{
    checkOpen();
    // Only a document filled again from its source: one edited otherwise may differ.
    std::optional<std::vector<Found>> kept = m_source.isEmpty() ? std::nullopt : KeptFor(m_model);
    const std::vector<Found> found = kept ? *kept : m_instance->call("FormFields", [&] {
        std::vector<Found> out;
        std::vector<uno::Reference<text::XText>> texts { m_model->getText() };
        uno::Reference<style::XStyleFamiliesSupplier> families(m_model, uno::UNO_QUERY_THROW);
        uno::Reference<container::XNameAccess> pageStyles(
            families->getStyleFamilies()->getByName("PageStyles"), uno::UNO_QUERY_THROW);
        for (const OUString& name : pageStyles->getElementNames()) {
            uno::Reference<beans::XPropertySet> props(pageStyles->getByName(name), uno::UNO_QUERY_THROW);
            for (const char* story : { "HeaderText", "HeaderTextLeft", "HeaderTextFirst", "FooterText",
                     "FooterTextLeft", "FooterTextFirst" }) {
                uno::Reference<text::XText> t;
                props->getPropertyValue(OUString::createFromAscii(story)) >>= t;
                if (t.is() && std::find(texts.begin(), texts.end(), t) == texts.end())
                    texts.push_back(t);
            }
        }
        uno::Reference<text::XTextFramesSupplier> frames(m_model, uno::UNO_QUERY);
        uno::Reference<container::XIndexAccess> frameList(
            frames.is() ? frames->getTextFrames() : nullptr, uno::UNO_QUERY);
        for (sal_Int32 i = 0; frameList.is() && i < frameList->getCount(); ++i)
            texts.emplace_back(frameList->getByIndex(i), uno::UNO_QUERY);
        for (const auto& t : texts)
            Collect(t, out);
        NameByBookmarks(m_model, out);
        return out;
    });
    if (!kept && !m_source.isEmpty())
        Keep(m_model, found);
    std::vector<std::shared_ptr<Word::FormFieldImpl>> fields;
    for (const Found& f : found)
        fields.push_back(std::make_shared<OfficeFormField>(shared_from_this(), f));
    return fields;
}

void OfficeDocument::noteCheckBox(const uno::Reference<text::XFormField>& field, bool before)
{
    for (const auto& [kept, state] : m_checkBoxes)
        if (kept == field)
            return; // the first state is the one to go back to
    m_checkBoxes.emplace_back(field, before);
}

void OfficeDocument::restoreCheckBoxes()
{
    if (m_checkBoxes.empty())
        return;
    m_instance->call("Restore", [&] {
        for (const auto& [field, state] : m_checkBoxes) {
            uno::Reference<beans::XPropertySet> props(field, uno::UNO_QUERY_THROW);
            props->setPropertyValue("Checked", uno::Any(state));
        }
    });
    m_checkBoxes.clear();
}
