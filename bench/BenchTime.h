#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

// The median of a bench's timings, and a timer's reading in milliseconds.
inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}
