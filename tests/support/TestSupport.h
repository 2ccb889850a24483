#pragma once

#include "widgets/MessageBox.h"

#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <vector>

// Answers message boxes and records "Application Error" reports for one test.
class MessageRecorder
{
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    // Answers given to the next boxes, in order; without one a box is answered
    // Ok (OK-only) or Yes (Yes/No).
    void queueAnswer(int answer) { m_answers.push_back(answer); }

    std::vector<MessageBox::Shown> shown;   // every box, reports included
    QStringList reports() const;            // texts of "Application Error" boxes
    QStringList prompts() const;            // texts of the other boxes
    void clear() { shown.clear(); }

private:
    std::deque<int> m_answers;
};

// Points XDG_CONFIG_HOME (and so the settings store) at a fresh folder for the
// lifetime of the object.
class TemporaryConfigHome
{
public:
    TemporaryConfigHome();
    ~TemporaryConfigHome();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_hadOld = false;
};
