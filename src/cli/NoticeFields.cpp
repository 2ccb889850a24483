/*
 * Maps the nine notice fields, by index, to their names and bracketed placeholder tags, and a name
 * back to its index in any letter case.
 */
#include "cli/NoticeFields.h"

namespace {
const char* const kNames[NoticeFields::kCount] = { "EmployeeName", "Manager", "Department", "Infraction",
    "Improvement", "Consequences", "JobTitle", "CurrentDate", "EmployeeID" };
} // namespace

namespace NoticeFields {

QString name(int field)
{
    // Precondition: 0 <= field < kCount.
    return QLatin1String(kNames[field]);
}

QString tag(int field)
{
    // For example, field 0 gives "[EmployeeName]".
    return QLatin1Char('[') + name(field) + QLatin1Char(']');
}

int indexOf(const QString& text)
{
    // Linear scan: "employeeid" gives 8, and an unknown name gives -1.
    for (int i = 0; i < kCount; ++i)
        if (text.compare(QLatin1String(kNames[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList names()
{
    QStringList all;
    for (int i = 0; i < kCount; ++i)
        all << name(i);
    return all;
}

} // namespace NoticeFields
