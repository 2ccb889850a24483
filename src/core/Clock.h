#pragma once

#include <QDate>

#include <functional>

// Time as the program sees it. Tests replace the sources.
class Clock
{
public:
    // Today's date in the local calendar.
    static QDate today();
    // Seconds on a monotonic clock (unaffected by midnight or by setting the date).
    static double monotonicSeconds();

    static void setToday(std::function<QDate()> source);            // nullptr restores
    static void setMonotonic(std::function<double()> source);       // nullptr restores
};

// Uniform draws in [0, 1), from a generator seeded once per process. Tests fix the draws.
class Random
{
public:
    static double next();
    static void setSource(std::function<double()> source); // nullptr restores
};
