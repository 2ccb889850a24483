#pragma once

#include "core/Failure.h"

#include <QString>

#include <optional>
#include <stdexcept>

// A failure raised by a step; its text is the description that the report shows first.
class StepError : public std::runtime_error
{
public:
    explicit StepError(const QString& description)
        : std::runtime_error(description.toStdString())
    {
    }
    // A failure with its fields; the description is the window's text of it.
    explicit StepError(const Failure& failure)
        : std::runtime_error(failure.reportText().toStdString())
        , m_failure(failure)
    {
    }
    // Its own description for the window, and the fields for the command line's words.
    StepError(const QString& description, const Failure& failure)
        : std::runtime_error(description.toStdString())
        , m_failure(failure)
    {
    }
    QString description() const { return QString::fromStdString(what()); }
    const std::optional<Failure>& failure() const { return m_failure; }

private:
    std::optional<Failure> m_failure;
};
