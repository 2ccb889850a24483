#pragma once

#include <QByteArray>
#include <QString>

// The notice template that the program carries.
inline constexpr const char* kTemplateResource = ":/template.dot";

// The template's bytes, read whole. Throws StepError when the resource is missing or empty.
QByteArray ReadTemplateResource();

// The names under which a user's own template is looked for in the configuration folder,
// in order.
inline constexpr const char* kUserTemplateNames[]
    = { "template.dot", "template.doc", "template.docx", "template.odt", "template.rtf" };

// The template a notice is made from: the user's own when the configuration folder
// ($XDG_CONFIG_HOME/brindlemark/) holds one, else the one the program carries.
struct NoticeTemplate
{
    QByteArray bytes;
    QString userFile; // the user's template; empty for the built-in one
    QString suffix; // "dot", "docx", ...: the copy in the temporary folder keeps it
};

// The user's template file that generation would use, or an empty string.
QString UserTemplateFile();

// Reads the template afresh. Throws StepError naming the user's file and the reason when
// it cannot be read (a folder, unreadable, empty). A non-empty `chosen` is read instead of
// the user's or the built-in template.
NoticeTemplate ReadNoticeTemplate(const QString& chosen = QString());
