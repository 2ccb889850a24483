/*
 * Wraps one drawing object of a document: hasText says whether the shape offers text that is not
 * empty, and textRange builds an OfficeRange over that text once and caches it. Each method first
 * checks that the document is still open, then makes its UNO calls through the instance's call
 * wrapper.
 */
#include "office/uno/OfficeShape.h"

#include "office/uno/OfficeDocument.h"
#include "office/uno/OfficeInstance.h"
#include "office/uno/OfficeRange.h"

#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/text/XText.hpp>

using namespace css;

OfficeShape::OfficeShape(std::shared_ptr<OfficeDocument> document, uno::Reference<drawing::XShape> shape)
    : m_document(std::move(document))
    , m_shape(std::move(shape))
{
}

bool OfficeShape::hasText()
{
    m_document->checkOpen();
    return m_document->instance().call("HasText", [&] {
        // A picture has no text frame.
        uno::Reference<text::XText> text(m_shape, uno::UNO_QUERY);
        return text.is() && !m_document->storyText(text).isEmpty();
    });
}

std::shared_ptr<Word::RangeImpl> OfficeShape::textRange()
{
    m_document->checkOpen();
    if (m_textRange)
        return m_textRange;
    bool frame = false;
    const auto text = m_document->instance().call("TextRange", [&] {
        uno::Reference<lang::XServiceInfo> info(m_shape, uno::UNO_QUERY);
        // A text frame becomes a Story range, read piece by piece; any other shape with text
        // becomes ShapeText, searched paragraph by paragraph.
        frame = info.is() && info->supportsService("com.sun.star.text.TextFrame");
        return uno::Reference<text::XText>(m_shape, uno::UNO_QUERY);
    });
    // Nothing is cached on failure, so a later call asks the office again.
    if (!text.is())
        throw Word::AutomationError(QStringLiteral("This shape has no text frame"));
    m_textRange = std::make_shared<OfficeRange>(
        m_document, text, frame ? OfficeRange::Kind::Story : OfficeRange::Kind::ShapeText);
    return m_textRange;
}
