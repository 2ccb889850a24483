/*
 * Decides when an office is retired, and how far apart starts are spaced after consecutive
 * failures.
 */
#include "office/process/OfficePolicy.h"

#include "core/Clock.h"

#include <algorithm>
#include <cmath>

const char* RetireReason(const OfficeBackend::Policy& policy, int uses, qint64 residentBytes, bool failedCall)
{
    // Checked in order of failure, use count, then memory, so only the first matching reason is
    // reported.
    if (failedCall)
        return "a call failed or timed out";
    if (uses >= policy.usesPerOffice)
        return "it served its number of creations";
    if (residentBytes > policy.memoryBound)
        return "its memory grew past the bound";
    return nullptr;
}

std::chrono::milliseconds StartBackoff::failed(const OfficeBackend::Policy& policy)
{
    // The shift is capped at 16 so the multiplier cannot overflow. With firstRetry 1000 ms, the
    // third failure in a row (m_failures 2) waits 4000 ms, capped at lastRetry.
    const auto wait = std::min(policy.lastRetry, policy.firstRetry * (1 << std::min(m_failures, 16)));
    ++m_failures;
    m_next = Clock::monotonicSeconds() + wait.count() / 1000.0;
    return wait;
}

void StartBackoff::succeeded()
{
    m_failures = 0;
    m_next = 0;
}

void StartBackoff::allowNow()
{
    m_next = 0;
}

std::chrono::milliseconds StartBackoff::remaining() const
{
    const double left = m_next - Clock::monotonicSeconds();
    // Rounds up, so a wait with a fraction of a millisecond left never reports zero.
    return left > 0 ? std::chrono::milliseconds(qint64(std::ceil(left * 1000))) : std::chrono::milliseconds(0);
}
