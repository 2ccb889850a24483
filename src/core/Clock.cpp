/*
 * Gives today's date, monotonic seconds and uniform random draws, each from a replaceable
 * std::function kept in a function-local static. While that function is empty, each falls back to
 * the system date, a QElapsedTimer or Qt's global generator.
 */
#include "core/Clock.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

namespace {
std::function<QDate()>& todaySource()
{
    static std::function<QDate()> s;
    return s;
}
std::function<double()>& monotonicSource()
{
    static std::function<double()> s;
    return s;
}
std::function<double()>& randomSource()
{
    static std::function<double()> s;
    return s;
}
} // namespace

QDate Clock::today()
{
    return todaySource() ? todaySource()() : QDate::currentDate();
}

double Clock::monotonicSeconds()
{
    if (monotonicSource())
        return monotonicSource()();
    // Started on the first call made without a replaced source, so the seconds count from that
    // call.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed() / 1e9;
}

void Clock::setToday(std::function<QDate()> source)
{
    todaySource() = std::move(source);
}

void Clock::setMonotonic(std::function<double()> source)
{
    monotonicSource() = std::move(source);
}

double Random::next()
{
    if (randomSource())
        return randomSource()();
    return QRandomGenerator::global()->generateDouble();
}

void Random::setSource(std::function<double()> source)
{
    randomSource() = std::move(source);
}
