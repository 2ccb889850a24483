#pragma once

#include "office/WordSurface.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/text/XFormField.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/util/XReplaceable.hpp>

#include <functional>
#include <map>
#include <memory>

class OfficeInstance;

// An open text document of one office instance. Its stories and their cache are in
// OfficeDocument.cpp, saving and the check of the written file in OfficeDocumentSave.cpp,
// the picture of its pages in OfficeDocumentPicture.cpp.
class OfficeDocument : public Word::DocumentImpl, public std::enable_shared_from_this<OfficeDocument>
{
public:
    OfficeDocument(
        std::shared_ptr<OfficeInstance> instance, css::uno::Reference<css::text::XTextDocument> model);
    ~OfficeDocument() override;

    std::vector<std::shared_ptr<Word::RangeImpl>> storyRanges() override;
    std::vector<std::shared_ptr<Word::ShapeImpl>> shapes() override;
    // In OfficeFormFields.cpp.
    std::vector<std::shared_ptr<Word::FormFieldImpl>> formFields() override;
    // A check box ticked or cleared: the office keeps no undo for that, so a reused
    // template puts each back itself (restoreCheckBoxes).
    void noteCheckBox(const css::uno::Reference<css::text::XFormField>& field, bool before);
    void restoreCheckBoxes();
    std::shared_ptr<Word::RangeImpl> range() override;
    void saveAs(const QString& fileName, int fileFormat) override;
    // The same as an export also for Word 97: the document keeps its own location.
    void saveCopyAs(const QString& fileName, int fileFormat);
    void close(std::optional<int> saveChanges) override;

    bool closed() const { return m_closed; }
    // Throws when the document or its office is gone.
    void checkOpen() const;
    OfficeInstance& instance() const { return *m_instance; }
    const css::uno::Reference<css::text::XTextDocument>& model() const { return m_model; }

    // Every page as a picture at 96 dots per inch, top to bottom, into the picture hand-over.
    void copyAsPicture();

    // Every occurrence of `text` in the whole document (all stories). Inside a call to
    // the office. The search object is kept and only changed options are sent.
    css::uno::Reference<css::container::XIndexAccess> findAll(
        const QString& text, bool matchCase, bool wholeWord);

    // Replaces every occurrence in the whole document at once; the number replaced.
    // Inside a call to the office. `text` and `value` as for findAll(); `value` holds no
    // line break.
    int replaceAll(const QString& text, const QString& value, bool matchCase, bool wholeWord);
    // Whether a story other than the main text may hold `text`, by the stories' text as
    // last read. Inside a call to the office, after storyRanges().
    bool otherStoryMayContain(const std::function<bool(const QString&)>& mayContain);

    // The text of a small story (header, footer, frame, a shape's text) as last read, so
    // that a search that cannot succeed needs no search through the whole document.
    // Inside a call to the office; forget it when changing the story.
    const QString& storyText(const css::uno::Reference<css::text::XText>& text);
    void forgetStoryText(const css::uno::Reference<css::text::XText>& text);

    // Objects of the office that the fill made: kept until the document is closed. The
    // office ends an object that its last user let go on a thread of its own, without
    // its lock; the text objects of a drawing shape do not guard themselves against that
    // and corrupt its memory when they end while a call works on the same shape (it
    // aborted with "free(): invalid pointer"). Ended after the close, they touch nothing
    // that another call uses.
    std::vector<css::uno::Reference<css::uno::XInterface>>& held() { return m_held; }

    // What the document was loaded from (a digest of the file's bytes): documents loaded
    // from the same bytes have their stories in the same places, so the lookup of where
    // they are is made once. Empty: not known.
    void setSource(const QByteArray& digest) { m_source = digest; }
    // Text is about to change: the stories may no longer be where the source had them.
    void noteEdit() { m_edited = true; }

    // The file URL of a local path, as the office takes it.
    static rtl::OUString fileUrl(const QString& path);
    // The PDF export's options: PDF/A-2b unless OfficeBackend::setPdfArchive(false).
    static css::uno::Sequence<css::beans::PropertyValue> pdfFilterData();

private:
    // Writes the document at `fileName`; `asCopy` leaves its location as it was.
    void store(const QString& fileName, int fileFormat, bool asCopy);
    void prepareSearch(const QString& text, bool matchCase, bool wholeWord);

    std::shared_ptr<OfficeInstance> m_instance;
    css::uno::Reference<css::text::XTextDocument> m_model;
    bool m_closed = false;
    // The stories do not change through this interface: looked up once.
    std::vector<css::uno::Reference<css::text::XText>> m_stories;
    // The comments' fields: the text a comment shows is its field's content.
    std::vector<css::uno::Reference<css::beans::XPropertySet>> m_comments;
    css::uno::Reference<css::util::XReplaceable> m_replaceable;
    css::uno::Reference<css::util::XSearchDescriptor> m_search;
    css::uno::Reference<css::util::XReplaceDescriptor> m_replace; // the same object
    int m_searchCase = -1; // options last sent; -1 not yet
    int m_searchWords = -1;
    std::map<const void*, QString> m_storyTexts; // by the story's object identity
    QByteArray m_source;
    bool m_edited = false;
    std::vector<css::uno::Reference<css::uno::XInterface>> m_held;
    std::vector<std::pair<css::uno::Reference<css::text::XFormField>, bool>> m_checkBoxes; // state before
};
