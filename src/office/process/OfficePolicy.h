#pragma once

#include "office/OfficeBackend.h"

#include <chrono>

// The office policy's decisions, apart from the offices they are about.

// Why an office that served `uses` creations, holds `residentBytes` of memory and had a
// call fail (`failedCall`) is to be replaced rather than used again; nullptr keeps it.
const char* RetireReason(const OfficeBackend::Policy& policy, int uses, qint64 residentBytes, bool failedCall);

// Spaces out starts after failed ones: the first retry waits the policy's firstRetry,
// each further failure in a row twice as long, up to its lastRetry. Time is the Clock's
// monotonic time, so tests move it instead of waiting. Not thread-safe: the pool's lock
// guards it.
class StartBackoff
{
public:
    // Records a failed start; returns how long the next one waits.
    std::chrono::milliseconds failed(const OfficeBackend::Policy& policy);
    // Records a start that succeeded: the next failure waits the first retry again.
    void succeeded();
    // Lets the next start go at once, keeping the count of failures.
    void allowNow();
    // How long until a start may go; zero when it may go now.
    std::chrono::milliseconds remaining() const;

private:
    int m_failures = 0; // in a row
    double m_next = 0; // Clock::monotonicSeconds() at which a start may go
};
