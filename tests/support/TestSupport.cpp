/*
 * Test helpers: one replaces the message box handler with a recorder, the other points the
 * settings store at a temporary folder, and each undoes its change when destroyed.
 */
#include "TestSupport.h"

#include "core/StepError.h"
#include "core/Settings.h"

#include <QSettings>

MessageRecorder::MessageRecorder()
{
    // Every box is recorded before it is answered. Queued answers are used first, in order; after
    // that the default depends on the button style in the low four bits.
    MessageBox::setHandler([this](const MessageBox::Shown& s) -> int {
        shown.push_back(s);
        if (!m_answers.empty()) {
            const int a = m_answers.front();
            m_answers.pop_front();
            return a;
        }
        return (s.style & 0x0F) == MessageBox::YesNo ? MessageBox::Yes : MessageBox::Ok;
    });
    MessageBox::installAsErrorPresenter();
}

MessageRecorder::~MessageRecorder()
{
    MessageBox::setHandler(nullptr);
}

QStringList MessageRecorder::reports() const
{
    QStringList out;
    // Split by title alone, so any box titled "Application Error" counts as a report.
    for (const auto& s : shown)
        if (s.title == QLatin1String("Application Error"))
            out << s.prompt;
    return out;
}

QStringList MessageRecorder::prompts() const
{
    QStringList out;
    for (const auto& s : shown)
        if (s.title != QLatin1String("Application Error"))
            out << s.prompt;
    return out;
}

TemporaryConfigHome::TemporaryConfigHome()
{
    m_hadOld = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    // QSettings caches the user path; point it at the new folder explicitly.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
}

TemporaryConfigHome::~TemporaryConfigHome()
{
    // Members are destroyed after this body, so m_dir still exists here.
    FlushSettings(); // while the folder is still there
    if (m_hadOld)
        qputenv("XDG_CONFIG_HOME", m_old);
    else
        qunsetenv("XDG_CONFIG_HOME");
}
