#pragma once

#include <QString>
#include <QStringList>

// The nine fields of a notice, by index: the names the command line and the data's header
// row use, and the placeholders of the template.
namespace NoticeFields {

inline constexpr int kCount = 9;

// "EmployeeName", "Manager", ... in field order.
QString name(int field);
// The placeholder "[EmployeeName]", ...
QString tag(int field);
// The field named `name` in any letter case, or -1.
int indexOf(const QString& name);
// Every name, for messages.
QStringList names();

} // namespace NoticeFields
