// The picture of a document's pages, handed over to the capture.

#include "office/uno/OfficeDocument.h"

#include "office/PictureHandOver.h"
#include "office/process/FileCheck.h"
#include "office/uno/OfficeInstance.h"
#include "office/uno/PagePicture.h"

#include <QFile>
#include <QScopeGuard>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XStorable.hpp>

using namespace css;

void OfficeDocument::copyAsPicture()
{
    checkOpen();
    // In the office's private folder: never in a shared /tmp, and gone with the office.
    const QString pdf = m_instance->tempFolder() + QStringLiteral("/pages.pdf");
    // The guard removes the PDF on every way out, including after the rendering below.
    const auto removePdf = qScopeGuard([&] { QFile::remove(pdf); });
    const OUString url = fileUrl(pdf);
    try {
        m_instance->call("CopyAsPicture", [&] {
            uno::Reference<frame::XStorable> storable(m_model, uno::UNO_QUERY_THROW);
            storable->storeToURL(
                url, UnoRuntime::properties({ { "FilterName", uno::Any(OUString("writer_pdf_Export")) } }));
        });
    } catch (const Word::InstanceLost&) {
        // A lost office passes through as it is. Other failures are reworded with FileCheck's
        // reason for the PDF path, or a general one when it finds none, and keep the office's own
        // description.
        throw;
    } catch (const Word::AutomationError& e) {
        QString reason = FileCheck::writeFailureReason(pdf);
        if (reason.isEmpty())
            reason = QStringLiteral("the word processor could not draw the pages");
        throw Word::AutomationError(QStringLiteral("Cannot make the picture in %1: %2\n%3")
                                        .arg(m_instance->tempFolder(), reason, e.description()));
    }
    // The pages are rendered from the PDF at 96 dots per inch before the guard deletes it.
    Word::PictureHandOver::put(PagePicture::render(pdf, 96));
}
