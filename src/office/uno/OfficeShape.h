#pragma once

#include "office/WordSurface.h"

#include <com/sun/star/drawing/XShape.hpp>

#include <memory>

class OfficeDocument;

// A drawing object of a document: a picture, a text frame or a drawing shape.
class OfficeShape : public Word::ShapeImpl
{
public:
    OfficeShape(std::shared_ptr<OfficeDocument> document, css::uno::Reference<css::drawing::XShape> shape);

    bool hasText() override;
    std::shared_ptr<Word::RangeImpl> textRange() override;

private:
    std::shared_ptr<OfficeDocument> m_document;
    css::uno::Reference<css::drawing::XShape> m_shape;
    std::shared_ptr<Word::RangeImpl> m_textRange; // looked up once
};
