#include "office/ReusableDocument.h"

#include "office/process/BackendState.h"
#include "office/process/OfficePolicy.h"
#include "office/uno/OfficeDocument.h"
#include "office/uno/OfficeInstance.h"


#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XUndoManager.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/style/XStyle.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XEndnotesSupplier.hpp>
#include <com/sun/star/text/XFootnotesSupplier.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/text/XTextFramesSupplier.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/text/XTextTablesSupplier.hpp>
#include <com/sun/star/util/XModifiable.hpp>

#include <vector>

using namespace css;

namespace {

// Every place of a document whose text a fill can change: the stories and table cells
// that hold a placeholder's first letter (a search changes only where it finds its text).
// Found once; their text read after each fill.
class TextPlaces
{
public:
    TextPlaces(const uno::Reference<text::XTextDocument>& model, const QStringList& placeholders)
    {
        for (const QString& p : placeholders)
            if (!p.isEmpty() && !m_firsts.contains(p.front().toCaseFolded()))
                m_firsts += p.front().toCaseFolded();
        add(model->getText());
        uno::Reference<style::XStyleFamiliesSupplier> families(model, uno::UNO_QUERY_THROW);
        uno::Reference<container::XNameAccess> pageStyles(
            families->getStyleFamilies()->getByName("PageStyles"), uno::UNO_QUERY_THROW);
        for (const OUString& name : pageStyles->getElementNames()) {
            uno::Reference<beans::XPropertySet> props(pageStyles->getByName(name), uno::UNO_QUERY_THROW);
            for (const char* story : { "HeaderText", "HeaderTextLeft", "HeaderTextFirst", "FooterText",
                     "FooterTextLeft", "FooterTextFirst" }) {
                uno::Reference<text::XText> t;
                props->getPropertyValue(OUString::createFromAscii(story)) >>= t;
                add(t);
            }
        }
        auto addEach = [&](const uno::Reference<container::XIndexAccess>& list) {
            for (sal_Int32 i = 0; list.is() && i < list->getCount(); ++i)
                add(uno::Reference<text::XText>(list->getByIndex(i), uno::UNO_QUERY));
        };
        uno::Reference<text::XTextFramesSupplier> frames(model, uno::UNO_QUERY);
        if (frames.is())
            addEach(uno::Reference<container::XIndexAccess>(frames->getTextFrames(), uno::UNO_QUERY));
        uno::Reference<text::XFootnotesSupplier> footnotes(model, uno::UNO_QUERY);
        if (footnotes.is())
            addEach(footnotes->getFootnotes());
        uno::Reference<text::XEndnotesSupplier> endnotes(model, uno::UNO_QUERY);
        if (endnotes.is())
            addEach(endnotes->getEndnotes());
        // The office keeps no undo for text changed in a drawing shape or a comment: a
        // template with a placeholder there is not reused.
        uno::Reference<drawing::XDrawPageSupplier> draw(model, uno::UNO_QUERY);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        uno::Reference<container::XIndexAccess> page(draw.is() ? draw->getDrawPage() : nullptr, uno::UNO_QUERY);
#pragma GCC diagnostic pop
        for (sal_Int32 i = 0; page.is() && i < page->getCount(); ++i) {
            uno::Reference<lang::XServiceInfo> info(page->getByIndex(i), uno::UNO_QUERY);
            uno::Reference<text::XText> shapeText(info, uno::UNO_QUERY);
            if (info.is() && !info->supportsService("com.sun.star.text.TextFrame") && shapeText.is()
                && mayChange(shapeText->getString()))
                m_undoable = false;
        }
        uno::Reference<text::XTextTablesSupplier> tables(model, uno::UNO_QUERY);
        uno::Reference<container::XIndexAccess> tableList(
            tables.is() ? tables->getTextTables() : nullptr, uno::UNO_QUERY);
        for (sal_Int32 i = 0; tableList.is() && i < tableList->getCount(); ++i) {
            uno::Reference<text::XTextTable> table(tableList->getByIndex(i), uno::UNO_QUERY);
            if (!table.is())
                continue;
            for (const OUString& cell : table->getCellNames())
                add(uno::Reference<text::XText>(table->getCellByName(cell), uno::UNO_QUERY));
        }
        uno::Reference<text::XTextFieldsSupplier> fields(model, uno::UNO_QUERY);
        uno::Reference<container::XEnumeration> all
            = fields.is() ? fields->getTextFields()->createEnumeration() : nullptr;
        while (all.is() && all->hasMoreElements()) {
            uno::Reference<lang::XServiceInfo> info(all->nextElement(), uno::UNO_QUERY);
            if (!info.is() || !info->supportsService("com.sun.star.text.textfield.Annotation"))
                continue;
            uno::Reference<beans::XPropertySet> comment(info, uno::UNO_QUERY_THROW);
            OUString content;
            comment->getPropertyValue("Content") >>= content;
            if (mayChange(content))
                m_undoable = false;
        }
    }

    // Whether every place a fill can change is one the office's undo takes back.
    bool undoable() const { return m_undoable; }

    std::vector<OUString> read() const
    {
        std::vector<OUString> out;
        out.reserve(m_texts.size());
        for (const auto& t : m_texts)
            out.push_back(t->getString());
        return out;
    }

private:
    bool mayChange(const OUString& text) const
    {
        const QString folded = UnoRuntime::toQt(text).toCaseFolded();
        for (const QChar c : m_firsts)
            if (folded.contains(c))
                return true;
        return false;
    }
    void add(const uno::Reference<text::XText>& text)
    {
        if (!text.is())
            return;
        for (const auto& t : m_texts)
            if (t == text)
                return;
        if (mayChange(text->getString()))
            m_texts.push_back(text);
    }

    QString m_firsts;
    std::vector<uno::Reference<text::XText>> m_texts;
    bool m_undoable = true;
};

class ReusableTemplate : public Word::ReusableDocument
{
public:
    ReusableTemplate(std::shared_ptr<OfficeDocument> loaded, uno::Reference<document::XUndoManager> undo,
        std::unique_ptr<TextPlaces> places, std::vector<OUString> clean, QByteArray source)
        : m_loaded(std::move(loaded))
        , m_instance(m_loaded, &m_loaded->instance()) // lives as long as the loaded document
        , m_undo(std::move(undo))
        , m_places(std::move(places))
        , m_clean(std::move(clean))
        , m_source(std::move(source))
    {
    }

    std::shared_ptr<Word::DocumentImpl> beginFill() override
    {
        if (m_filling)
            throw Word::AutomationError(QStringLiteral("The template is being filled already"));
        m_instance->call("BeginFill", [&] {
            m_depth = m_undo->getAllUndoActionTitles().getLength();
            m_undo->enterUndoContext("fill");
        });
        m_filling = true;
        // A new document object each time: its looked-up stories and texts are the
        // template's, not the last fill's.
        auto doc = std::make_shared<OfficeDocument>(m_instance, m_loaded->model());
        doc->setSource(m_source);
        // What a fill's document holds of the office ends only after the close, as
        // for a document filled once.
        m_fills.push_back(doc);
        return doc;
    }

    void saveCopy(const QString& fileName, int fileFormat) override
    {
        if (m_instance->ended())
            throw Word::InstanceLost(QLatin1String(OfficeInstance::kDisconnected));
        // Never storeAsURL: the document stays the template, read-only, where it was.
        m_loaded->saveCopyAs(fileName, fileFormat);
    }

    bool restore() override
    {
        if (!m_filling)
            return true;
        m_filling = false;
        const bool undone = m_instance->call("Restore", [&] {
            m_undo->leaveUndoContext();
            for (sal_Int32 n = m_undo->getAllUndoActionTitles().getLength(); n > m_depth; --n)
                m_undo->undo();
            return m_undo->getAllUndoActionTitles().getLength() == m_depth;
        });
        // Check boxes are not in the undo: put back by the fill's document.
        if (undone && !m_fills.empty())
            m_fills.back()->restoreCheckBoxes();
        // What the undo did not take back (a change the office keeps no undo for) shows
        // in the text: such a document is not filled again.
        return undone && m_instance->call("CheckText", [&] {
            if (m_places->read() != m_clean)
                return false;
            uno::Reference<util::XModifiable> modifiable(m_loaded->model(), uno::UNO_QUERY);
            if (modifiable.is())
                modifiable->setModified(false);
            return true;
        });
    }

    void close() override
    {
        m_filling = false;
        if (m_instance->ended() || m_loaded->closed())
            return;
        try {
            m_loaded->close(Word::wdDoNotSaveChanges);
        } catch (const std::exception&) {
        }
        m_fills.clear();
    }

    void countUse() override { m_instance->addUse(); }

    bool officeWorn() override
    {
        const OfficeBackend::Policy policy = BackendState::policy();
        if (m_instance->ended()
            || RetireReason(policy, m_instance->uses(), m_instance->residentBytes(), m_instance->tainted()))
            return true;
        return !m_instance->answers(policy.healthBound);
    }

private:
    std::shared_ptr<OfficeDocument> m_loaded;
    std::shared_ptr<OfficeInstance> m_instance;
    std::vector<std::shared_ptr<OfficeDocument>> m_fills;
    uno::Reference<document::XUndoManager> m_undo;
    std::unique_ptr<TextPlaces> m_places;
    std::vector<OUString> m_clean;
    QByteArray m_source;
    sal_Int32 m_depth = 0;
    bool m_filling = false;
};

} // namespace

namespace Word {

std::unique_ptr<ReusableDocument> MakeReusable(
    const std::shared_ptr<DocumentImpl>& loaded, const QByteArray& source, const QStringList& placeholders)
{
    auto doc = std::dynamic_pointer_cast<OfficeDocument>(loaded);
    if (!doc || doc->closed())
        return nullptr;
    OfficeInstance& office = doc->instance();
    uno::Reference<document::XUndoManager> undo;
    std::unique_ptr<TextPlaces> places;
    std::vector<OUString> clean;
    const bool usable = office.call("BeginFill", [&] {
        uno::Reference<document::XUndoManagerSupplier> supplier(doc->model(), uno::UNO_QUERY);
        undo = supplier.is() ? supplier->getUndoManager() : nullptr;
        if (!undo.is() || undo->isLocked())
            return false;
        places = std::make_unique<TextPlaces>(doc->model(), placeholders);
        if (!places->undoable())
            return false;
        clean = places->read();
        return true;
    });
    if (!usable)
        return nullptr;
    return std::make_unique<ReusableTemplate>(doc, undo, std::move(places), std::move(clean), source);
}

} // namespace Word
