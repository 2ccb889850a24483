#pragma once

#include "WordSurface.h"

#include <com/sun/star/text/XTextDocument.hpp>

#include <memory>

class OfficeInstance;

// An open text document of one office instance.
class OfficeDocument : public Word::DocumentImpl, public std::enable_shared_from_this<OfficeDocument>
{
public:
    OfficeDocument(
        std::shared_ptr<OfficeInstance> instance, css::uno::Reference<css::text::XTextDocument> model);
    ~OfficeDocument() override;

    std::vector<std::shared_ptr<Word::RangeImpl>> storyRanges() override;
    std::vector<std::shared_ptr<Word::ShapeImpl>> shapes() override;
    std::shared_ptr<Word::RangeImpl> range() override;
    void saveAs(const QString& fileName) override;
    void close(std::optional<int> saveChanges) override;

    bool closed() const { return m_closed; }
    // Throws when the document or its office is gone.
    void checkOpen() const;
    OfficeInstance& instance() const { return *m_instance; }
    const css::uno::Reference<css::text::XTextDocument>& model() const { return m_model; }

    // Every page as a picture at 96 dots per inch, top to bottom, on the clipboard.
    void copyAsPicture();

private:
    std::shared_ptr<OfficeInstance> m_instance;
    css::uno::Reference<css::text::XTextDocument> m_model;
    bool m_closed = false;
};
