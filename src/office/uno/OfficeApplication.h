#pragma once

#include "office/WordSurface.h"

#include <memory>
#include <vector>

class OfficeDocument;
class OfficeInstance;

// "Word.Application" over one office instance. At quit the instance goes back to the pool;
// released without quit, it ends.
class OfficeApplication : public Word::ApplicationImpl
{
public:
    explicit OfficeApplication(std::shared_ptr<OfficeInstance> instance);
    ~OfficeApplication() override;

    std::shared_ptr<Word::DocumentImpl> open(const QString& fileName, std::optional<bool> readOnly) override;
    void setDisplayAlerts(bool value) override;
    std::shared_ptr<Word::DocumentImpl> activeDocument() override;
    void quit() override;

private:
    void checkLive() const;

    std::shared_ptr<OfficeInstance> m_instance;
    std::vector<std::shared_ptr<OfficeDocument>> m_documents;
    bool m_displayAlerts = true;
    bool m_quit = false;
};
