#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The disciplinary ladder a notice stands on: its level (first, second, final warning), the
// offences it names, when a warning lapses, and what became of it (signed for, refused,
// appealed, ...). Keys are the command line's and the register's words; captions are the
// built-in template's.
namespace Discipline {

// "first", "second", "final", in their order.
const QStringList& levels();
// "tardiness", "absenteeism", "policy", "work", "safety", "rudeness", "other".
const QStringList& offences();

// "First Warning", ...; "Tardiness/Leaving Early", ...; empty for an unknown key.
QString levelCaption(const QString& level);
QString offenceCaption(const QString& offence);

// The key for `text` in any letter case; empty when it is none.
QString levelKey(const QString& text);
// The keys in `text`, separated by spaces or commas, in the ladder's order and once each;
// `unknown` gets the first word that is no offence.
QStringList parseOffences(const QString& text, QString* unknown);

// The level `auto` stands for after `activeWarnings` warnings still in force.
QString nextLevel(int activeWarnings);

// Months a warning of `level` stays in force (a notice without a level as a first one).
struct Periods
{
    int first = 6;
    int second = 12;
    int final = 12;
    int months(const QString& level) const;
    // From the settings (FirstWarningMonths, ...), these defaults where unset or unusable.
    static Periods fromSettings();
};
QDate expiry(const QDate& issued, const QString& level, const Periods& periods);

// What may be recorded of a notice after it was given.
const QStringList& marks(); // "acknowledged", "refused", "appealed", "upheld", "withdrawn"
// Why `mark` cannot follow `earlier` (the notice's marks so far, oldest first), or empty.
QString markRefusal(const QString& mark, const QStringList& earlier, const QString& witness);

// "issued", a mark's name, or "expired": the newest mark, unless the warning lapsed
// (a withdrawn one stays withdrawn).
QString status(const QStringList& marks, const QDate& expires, const QDate& today);
// Whether it counts towards the next level.
bool active(const QString& status);

// The placeholders a letterhead may hold besides the nine: "[WarningLevel]", "[Offences]",
// "[EarlierWarnings]".
const QStringList& placeholders();
// The offences' captions, separated by commas.
QString offencesText(const QStringList& offences);
// One of the employee's earlier warnings still in force.
struct Earlier
{
    QDate date;
    QString level; // key; empty: a notice without a level
    QString infraction; // empty when the reader may not see it
};
// One line each, oldest first: "2026-01-05, First Warning: Late three times".
QString earlierText(const QList<Earlier>& earlier);

// Which level or offence a check box stands for, by its name ("SecondWarning", "Safety")
// or its caption ("Second Warning", "Violation of Safety Rules"): the key, or empty.
QString boxKey(const QString& name, const QString& caption);

} // namespace Discipline
