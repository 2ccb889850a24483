#pragma once

#include "core/ReportingProcedure.h"
#include "office/WordSurface.h"

// What the fill and the capture share about the office instance each of them starts.
namespace OfficeRun {

// Ends the instance, quietly, when the procedure leaves without its own "quit".
class InstanceGuard
{
public:
    explicit InstanceGuard(Word::Application& app) : m_app(app) {}
    ~InstanceGuard()
    {
        if (m_app.isNothing())
            return;
        try {
            m_app.quit();
        } catch (...) {
        }
        m_app.release();
    }
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

private:
    Word::Application& m_app;
};

// An office that dies or stops answering is reported once; the steps that would need it
// are then skipped until the procedure says otherwise.
inline void SkipAfterLostOffice(ReportingProcedure& proc)
{
    proc.setFailureHook([&proc](const std::exception& e) {
        if (dynamic_cast<const Word::InstanceLost*>(&e))
            proc.setSkipping(true);
    });
}

// The office's process ended under a call: it crashed, or something killed it. Such a
// notice is made once more on a fresh office. An office that stopped answering was
// ended for it and is not tried again: that would only double the wait.
inline bool OfficeDied(const std::exception& e)
{
    return dynamic_cast<const Word::InstanceDied*>(&e) != nullptr;
}

} // namespace OfficeRun
