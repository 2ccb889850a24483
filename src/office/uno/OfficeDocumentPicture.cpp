// The picture of a document's pages, on the clipboard.

#include "office/uno/OfficeDocument.h"

#include "office/process/FileCheck.h"
#include "office/uno/OfficeInstance.h"
#include "office/uno/PagePicture.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XStorable.hpp>

using namespace css;

void OfficeDocument::copyAsPicture()
{
    checkOpen();
    QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        ? QGuiApplication::clipboard()
        : nullptr;
    if (!clipboard)
        throw Word::AutomationError(QStringLiteral("No clipboard is available"));
    // In the office's private folder: never in a shared /tmp, and gone with the office.
    const QString pdf = m_instance->tempFolder() + QStringLiteral("/pages.pdf");
    const auto removePdf = qScopeGuard([&] { QFile::remove(pdf); });
    const OUString url = fileUrl(pdf);
    try {
        m_instance->call("CopyAsPicture", [&] {
            uno::Reference<frame::XStorable> storable(m_model, uno::UNO_QUERY_THROW);
            storable->storeToURL(
                url, UnoRuntime::properties({ { "FilterName", uno::Any(OUString("writer_pdf_Export")) } }));
        });
    } catch (const Word::InstanceLost&) {
        throw;
    } catch (const Word::AutomationError& e) {
        QString reason = FileCheck::writeFailureReason(pdf);
        if (reason.isEmpty())
            reason = QStringLiteral("the word processor could not draw the pages");
        throw Word::AutomationError(QStringLiteral("Cannot make the picture in %1: %2\n%3")
                                        .arg(m_instance->tempFolder(), reason, e.description()));
    }
    clipboard->setImage(PagePicture::render(pdf, 96));
}
