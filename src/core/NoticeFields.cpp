/*
 * Backs the NoticeFields functions with one table of name, window label and sample per field,
 * looked up by the field's index, so the table's order must match the Field enum's numbers. Every
 * lookup but indexOf takes the index unchecked, so it must lie in 0 to kCount - 1.
 */
#include "core/NoticeFields.h"

#include "core/Clock.h"

#include <QLocale>

namespace {

struct Definition
{
    const char* name;
    const char* meaning;
    const char* sample; // nullptr: today's date
};

// In field order.
const Definition kFields[NoticeFields::kCount] = {
    { "EmployeeName", "Employee Name", "John Smith" },
    { "Manager", "Manager", "Ansel Virke" },
    { "Department", "Department", "Information Technology" },
    { "Infraction", "Description of Infraction", "Keyboard wasn't plugged in during work hours." },
    { "Improvement", "Plan for Improvement", "Plug it in." },
    { "Consequences", "Consequences of Further Infractions", "You're fired." },
    { "JobTitle", "Job Title", "Software Engineer" },
    { "CurrentDate", "Date", nullptr },
    { "EmployeeID", "Employee ID", "111" },
};

} // namespace

namespace NoticeFields {

QString name(int field)
{
    return QLatin1String(kFields[field].name);
}

QString tag(int field)
{
    return QLatin1Char('[') + name(field) + QLatin1Char(']');
}

QString meaning(int field)
{
    return QLatin1String(kFields[field].meaning);
}

QString settingsKey(int field)
{
    // The key comes from the index, not the name: field 3 gives "Text1_3".
    return QStringLiteral("Text1_%1").arg(field);
}

QString sample(int field)
{
    // A null sample stands for the date, read from Clock::today() on each call and written in the
    // current locale's short form.
    if (!kFields[field].sample)
        return QLocale().toString(Clock::today(), QLocale::ShortFormat);
    return QString::fromUtf8(kFields[field].sample);
}

int indexOf(const QString& text)
{
    // Letter case is ignored: "employeeid" gives 8. The names are distinct, so the first match is
    // the only one.
    for (int i = 0; i < kCount; ++i)
        if (text.compare(QLatin1String(kFields[i].name), Qt::CaseInsensitive) == 0)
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
