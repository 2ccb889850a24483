#include "office/ReusableDocument.h"

#include "office/process/BackendState.h"
#include "office/process/OfficePolicy.h"
#include "office/uno/DocumentStories.h"
#include "office/uno/OfficeDocument.h"
#include "office/uno/OfficeInstance.h"
#include "office/uno/TextRuns.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/XUndoManager.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/XModifiable.hpp>

#include <vector>

using namespace css;

namespace {

// Every story of a document whose text a fill can change: those that hold a placeholder's
// first letter (a search changes only where it finds its text). Found once, by the walk
// the fill itself makes; their text read after each fill, piece by piece as the fill
// reads it (a story that ends in a table has no text of its own to ask for).
class TextPlaces
{
public:
    TextPlaces(const uno::Reference<text::XTextDocument>& model, const QStringList& placeholders)
    {
        for (const QString& p : placeholders)
            if (!p.isEmpty() && !m_firsts.contains(p.front().toCaseFolded()))
                m_firsts += p.front().toCaseFolded();
        const DocumentStories::Stories stories = DocumentStories::walk(model);
        for (const auto& text : stories.texts)
            if (mayChange(readText(text)))
                m_texts.push_back(text);
        // The office keeps no undo for text changed in a comment or a drawing shape: a
        // template with a placeholder there is not reused.
        for (const auto& comment : stories.comments) {
            OUString content;
            comment->getPropertyValue("Content") >>= content;
            if (mayChange(UnoRuntime::toQt(content)))
                m_undoable = false;
        }
        if (shapeMayChange(model))
            m_undoable = false;
    }

    // Whether every place a fill can change is one the office's undo takes back.
    bool undoable() const { return m_undoable; }

    std::vector<QString> read() const
    {
        std::vector<QString> out;
        out.reserve(m_texts.size());
        for (const auto& t : m_texts)
            out.push_back(readText(t));
        return out;
    }

private:
    // One call where the office gives a story's text whole; piece by piece (a call for each
    // portion, some 0.5 s a notice) only for a story that ends in a table, which has none.
    static QString readText(const uno::Reference<text::XText>& text)
    {
        try {
            return UnoRuntime::toQt(text->getString());
        } catch (const uno::Exception&) {
            std::vector<uno::Reference<uno::XInterface>> held;
            return TextRuns::joined(TextRuns::read(text, held));
        }
    }
    bool mayChange(const QString& text) const
    {
        const QString folded = text.toCaseFolded();
        for (const QChar c : m_firsts)
            if (folded.contains(c))
                return true;
        return false;
    }
    bool shapeMayChange(const uno::Reference<text::XTextDocument>& model) const
    {
        uno::Reference<drawing::XDrawPageSupplier> draw(model, uno::UNO_QUERY);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        uno::Reference<container::XIndexAccess> page(
            draw.is() ? draw->getDrawPage() : nullptr, uno::UNO_QUERY);
#pragma GCC diagnostic pop
        for (sal_Int32 i = 0; page.is() && i < page->getCount(); ++i) {
            uno::Reference<lang::XServiceInfo> info(page->getByIndex(i), uno::UNO_QUERY);
            uno::Reference<text::XText> shapeText(info, uno::UNO_QUERY);
            if (info.is() && !info->supportsService("com.sun.star.text.TextFrame") && shapeText.is()
                && mayChange(UnoRuntime::toQt(shapeText->getString())))
                return true;
        }
        return false;
    }

    QString m_firsts;
    std::vector<uno::Reference<text::XText>> m_texts;
    bool m_undoable = true;
};

class ReusableTemplate : public Word::ReusableDocument
{
public:
    ReusableTemplate(std::shared_ptr<OfficeDocument> loaded, uno::Reference<document::XUndoManager> undo,
        std::unique_ptr<TextPlaces> places, std::vector<QString> clean, QByteArray source)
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
    std::vector<QString> m_clean;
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
    std::vector<QString> clean;
    bool usable = false;
    try {
        usable = office.call("BeginFill", [&] {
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
    } catch (const InstanceLost&) {
        throw;
    } catch (const AutomationError&) {
        // A document whose stories cannot all be read here is still filled: loaded afresh
        // for each notice, as a template that cannot be reused.
        return nullptr;
    }
    if (!usable)
        return nullptr;
    return std::make_unique<ReusableTemplate>(doc, undo, std::move(places), std::move(clean), source);
}

} // namespace Word
