#pragma once

#include <QString>

#include <stdexcept>

// A failure raised by a step; its text is the description that the report shows first.
class StepError : public std::runtime_error
{
public:
    explicit StepError(const QString& description)
        : std::runtime_error(description.toStdString())
    {
    }
    QString description() const { return QString::fromStdString(what()); }
};
