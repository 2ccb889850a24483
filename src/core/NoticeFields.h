#pragma once

#include <QString>
#include <QStringList>

// The nine fields of a notice, by index. The index is the field's number everywhere: the
// window's control array, its settings key ("Text1_<index>") and the order of values the
// fill reads. The name is the command line's and the data's column name, and in brackets
// the template's placeholder.
namespace NoticeFields {

inline constexpr int kCount = 9;

enum Field : int {
    EmployeeName = 0,
    Manager = 1,
    Department = 2,
    Infraction = 3,
    Improvement = 4,
    Consequences = 5,
    JobTitle = 6,
    CurrentDate = 7,
    EmployeeID = 8,
};

// "EmployeeName", "Manager", ... in field order.
QString name(int field);
// The placeholder "[EmployeeName]", ...
QString tag(int field);
// What the field holds, in the window's words: "Employee Name", "Date", ...
QString meaning(int field);
// The key the window keeps the field's text under: "Text1_0", ...
QString settingsKey(int field);
// The example the window's sample button fills in; the date is today's, in the
// locale's short form.
QString sample(int field);
// The field named `name` in any letter case, or -1.
int indexOf(const QString& name);
// Every name, for messages.
QStringList names();

} // namespace NoticeFields
