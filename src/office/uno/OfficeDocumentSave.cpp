// Saving a document, and the check of the file the office wrote.

#include "office/uno/OfficeDocument.h"

#include "core/FileOps.h"
#include "core/FormatCheck.h"
#include "office/process/BackendState.h"
#include "office/process/FileCheck.h"
#include "office/uno/OfficeInstance.h"

#include <QDateTime>
#include <QFileInfo>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/text/RelOrientation.hpp>
#include <com/sun/star/text/TextContentAnchorType.hpp>
#include <com/sun/star/text/XTextFramesSupplier.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>

using namespace css;

namespace {

// The office's filter for a file format of SaveAs.
const char* filterFor(int fileFormat)
{
    switch (fileFormat) {
    case Word::wdFormatDocument97:
        return "MS Word 97";
    case Word::wdFormatRTF:
        return "Rich Text Format";
    case Word::wdFormatXMLDocument:
        return "MS Word 2007 XML";
    case Word::wdFormatPDF:
        return "writer_pdf_Export";
    case Word::wdFormatOpenDocumentText:
        return "writer8";
    }
    throw Word::AutomationError(QStringLiteral("Unknown file format %1").arg(fileFormat));
}

// The RTF filter writes two objects anchored at characters of one paragraph (the logo and
// the text frame beside it) so that the paragraph comes back twice as high, and the
// notice on two pages. A text frame placed relative to its paragraph stands in the same
// place anchored to the paragraph itself, which RTF keeps. Inside a call to the office.
void anchorFramesToParagraphs(const uno::Reference<text::XTextDocument>& model)
{
    uno::Reference<text::XTextFramesSupplier> supplier(model, uno::UNO_QUERY);
    uno::Reference<container::XIndexAccess> frames(
        supplier.is() ? supplier->getTextFrames() : nullptr, uno::UNO_QUERY);
    for (sal_Int32 i = 0; frames.is() && i < frames->getCount(); ++i) {
        uno::Reference<beans::XPropertySet> frame(frames->getByIndex(i), uno::UNO_QUERY);
        text::TextContentAnchorType anchor = text::TextContentAnchorType_AT_PARAGRAPH;
        sal_Int16 vertical = -1, horizontal = -1;
        if (!frame.is() || !(frame->getPropertyValue("AnchorType") >>= anchor)
            || anchor != text::TextContentAnchorType_AT_CHARACTER)
            continue;
        frame->getPropertyValue("VertOrientRelation") >>= vertical;
        frame->getPropertyValue("HoriOrientRelation") >>= horizontal;
        auto ofParagraph = [](sal_Int16 relation) {
            return relation == text::RelOrientation::FRAME || relation == text::RelOrientation::PRINT_AREA;
        };
        if (ofParagraph(vertical) && ofParagraph(horizontal))
            frame->setPropertyValue("AnchorType", uno::Any(text::TextContentAnchorType_AT_PARAGRAPH));
    }
}

} // namespace

uno::Sequence<beans::PropertyValue> OfficeDocument::pdfFilterData()
{
    if (!BackendState::pdfArchive())
        return {};
    // PDF/A-2b: the export embeds every font (the standard ones too) and writes the XMP
    // metadata; tagged as archives ask, though conformance B does not require it.
    return UnoRuntime::properties(
        { { "SelectPdfVersion", uno::Any(sal_Int32(2)) }, { "UseTaggedPDF", uno::Any(true) } });
}

void OfficeDocument::saveAs(const QString& fileName, int fileFormat)
{
    // Other formats are exports: the document stays what it was.
    store(fileName, fileFormat, fileFormat != Word::wdFormatDocument97);
}

void OfficeDocument::saveCopyAs(const QString& fileName, int fileFormat)
{
    store(fileName, fileFormat, true);
}

void OfficeDocument::store(const QString& fileName, int fileFormat, bool asCopy)
{
    checkOpen();
    const OUString url = fileUrl(fileName);
    auto failed = [&](const QString& fallback, const QString& detail) {
        m_instance->setTainted();
        QString reason = FileCheck::writeFailureReason(fileName);
        if (reason.isEmpty())
            reason = fallback;
        return Word::AutomationError(Failure { QStringLiteral("save"), fileName, reason, detail });
    };
    const qint64 started = QDateTime::currentSecsSinceEpoch() - 1;
    try {
        const OUString filter = OUString::createFromAscii(filterFor(fileFormat));
        m_instance->call("SaveAs", [&] {
            if (fileFormat == Word::wdFormatRTF)
                anchorFramesToParagraphs(m_model);
            uno::Reference<frame::XStorable> storable(m_model, uno::UNO_QUERY_THROW);
            auto args = UnoRuntime::properties(
                { { "FilterName", uno::Any(filter) }, { "Overwrite", uno::Any(true) } });
            if (fileFormat == Word::wdFormatPDF) {
                args.realloc(3);
                args.getArray()[2] = beans::PropertyValue(
                    "FilterData", 0, uno::Any(pdfFilterData()), beans::PropertyState_DIRECT_VALUE);
            }
            if (asCopy)
                storable->storeToURL(url, args);
            else
                storable->storeAsURL(url, args);
        });
    } catch (const Word::InstanceLost&) {
        // An office that ended while writing leaves its lock and temporary files there.
        FileOps::RemoveOfficeLock(fileName);
        FileOps::RemoveOfficeTempFiles(QFileInfo(fileName).absolutePath(), m_instance->pid(), started);
        throw;
    } catch (const Word::AutomationError& e) {
        throw failed(QStringLiteral("the word processor could not write it"), e.description());
    }
    // The office can answer success for a file that the disk did not take whole.
    const QString damage = fileFormat == Word::wdFormatDocument97
        ? FormatCheck::incompleteCompoundFile(fileName)
        : FileCheck::emptyFile(fileName);
    if (!damage.isEmpty())
        throw failed(QStringLiteral("the word processor wrote an incomplete file"), damage);
}

void OfficeDocument::close(std::optional<int> saveChanges)
{
    (void)saveChanges; // nothing is kept: the fill saves explicitly, the capture discards
    checkOpen();
    m_instance->call("Close", [&] {
        uno::Reference<util::XModifiable> modifiable(m_model, uno::UNO_QUERY);
        if (modifiable.is())
            modifiable->setModified(false);
        uno::Reference<util::XCloseable> closeable(m_model, uno::UNO_QUERY_THROW);
        closeable->close(true);
    });
    m_closed = true;
    m_held.clear();
}
