#pragma once

#include "office/WordSurface.h"
#include "office/uno/OfficePool.h"

#include <memory>
#include <vector>

class OfficeDocument;
class OfficeInstance;

// "Word.Application" over one office instance, leased from the pool. At quit the instance
// goes back to the pool; released without quit, or lost, it ends.
class OfficeApplication : public Word::ApplicationImpl
{
public:
    explicit OfficeApplication(OfficeLease lease);
    ~OfficeApplication() override;

    std::shared_ptr<Word::DocumentImpl> open(const QString& fileName, std::optional<bool> readOnly) override;
    void setDisplayAlerts(bool value) override;
    std::shared_ptr<Word::DocumentImpl> activeDocument() override;
    void quit() override;

private:
    void checkLive() const;

    OfficeLease m_lease;
    std::shared_ptr<OfficeInstance> m_instance; // the lease's, also after it went back
    std::vector<std::shared_ptr<OfficeDocument>> m_documents;
    bool m_displayAlerts = true;
    bool m_quit = false;
};
