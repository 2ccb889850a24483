/*
 * Maps the ladder's keys to captions and check-box names through two fixed tables, whose order
 * sets the order of levels() and offences(). Find looks keys up in any letter case, while Matching
 * compares text folded to letters and digits against key, caption and box name alike, which boxKey
 * relies on. Warning periods come from the settings within bounds. markRefusal allows marks in
 * order: receipt once, an appeal once, then one decision.
 */
#include "core/Discipline.h"

#include "core/Settings.h"

#include <QRegularExpression>

namespace {

struct Item
{
    const char* key;
    const char* caption; // the built-in template's
    const char* box; // its check box's name there
};

// Order matters: nextLevel indexes this list, so 0, 1, or 2 and more active warnings pick first,
// second and final.
const Item kLevels[] = {
    { "first", "First Warning", "FirstWarning" },
    { "second", "Second Warning", "SecondWarning" },
    { "final", "Final Warning", "FinalWarning" },
};

// This order, not the order typed, is the order parseOffences returns and offencesText shows.
const Item kOffences[] = {
    { "tardiness", "Tardiness/Leaving Early", "Tardiness" },
    { "absenteeism", "Absenteeism", "Absenteeism" },
    { "policy", "Violation of Company Policies", "Policies" },
    { "work", "Substandard Work", "Substandard" },
    { "safety", "Violation of Safety Rules", "Safety" },
    { "rudeness", "Rudeness to Customers/Coworkers", "Rudeness" },
    { "other", "Other", "Other" },
};

template <size_t N> QStringList Keys(const Item (&items)[N])
{
    QStringList keys;
    for (const Item& i : items)
        keys << QLatin1String(i.key);
    return keys;
}

template <size_t N> const Item* Find(const Item (&items)[N], const QString& key)
{
    for (const Item& i : items)
        if (key.compare(QLatin1String(i.key), Qt::CaseInsensitive) == 0)
            return &i;
    return nullptr;
}

// Letters and digits only, case folded: "Other:" and "other", "First Warning" and
// "FirstWarning" read alike.
QString Folded(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            out += c.toCaseFolded();
    return out;
}

// `folded` must already be folded, and each table string is folded on every call, so "Second
// Warning" and "SecondWarning" both meet as "secondwarning".
template <size_t N> const Item* Matching(const Item (&items)[N], const QString& folded)
{
    for (const Item& i : items)
        for (const char* s : { i.key, i.caption, i.box })
            if (folded == Folded(QLatin1String(s)))
                return &i;
    return nullptr;
}

// A value that is no whole number, or lies outside 1..1200, keeps the default: "0" or "abc" leaves
// the first warning at 6 months.
int Months(const QString& key, int fallback)
{
    bool ok = false;
    const int months = GetSetting(kSettingsApp, kSettingsSection, key).trimmed().toInt(&ok);
    return ok && months > 0 && months <= 1200 ? months : fallback;
}

} // namespace

namespace Discipline {

const QStringList& levels()
{
    static const QStringList keys = Keys(kLevels);
    return keys;
}

const QStringList& offences()
{
    static const QStringList keys = Keys(kOffences);
    return keys;
}

QString levelCaption(const QString& level)
{
    const Item* i = Find(kLevels, level);
    return i ? QLatin1String(i->caption) : QString();
}

QString offenceCaption(const QString& offence)
{
    const Item* i = Find(kOffences, offence);
    return i ? QLatin1String(i->caption) : QString();
}

QString levelKey(const QString& text)
{
    const Item* i = Find(kLevels, text.trimmed());
    return i ? QLatin1String(i->key) : QString();
}

QStringList parseOffences(const QString& text, QString* unknown)
{
    unknown->clear();
    QStringList given;
    // Splits on runs of spaces and commas and drops empty pieces, so "safety, , work" gives two
    // words.
    for (const QString& word :
        text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts)) {
        const Item* i = Find(kOffences, word);
        // One unknown word rejects the whole list: the result is empty and `unknown` holds that
        // word.
        if (!i) {
            *unknown = word;
            return {};
        }
        given << QLatin1String(i->key);
    }
    // Rebuilt in the table's order, which also drops duplicates: "work safety work" gives safety,
    // work.
    QStringList ordered;
    for (const QString& key : offences())
        if (given.contains(key))
            ordered << key;
    return ordered;
}

QString nextLevel(int activeWarnings)
{
    // Clamps the count to 0..2 before indexing: -1 gives first, 5 gives final.
    return levels().value(std::min(std::max(activeWarnings, 0), 2));
}

int Periods::months(const QString& level) const
{
    if (level == QLatin1String("second"))
        return second;
    if (level == QLatin1String("final"))
        return final;
    return first;
}

Periods Periods::fromSettings()
{
    Periods p;
    p.first = Months(QStringLiteral("FirstWarningMonths"), p.first);
    p.second = Months(QStringLiteral("SecondWarningMonths"), p.second);
    p.final = Months(QStringLiteral("FinalWarningMonths"), p.final);
    return p;
}

QDate expiry(const QDate& issued, const QString& level, const Periods& periods)
{
    // An invalid issue date gives an invalid expiry, which status() treats as never lapsing.
    return issued.isValid() ? issued.addMonths(periods.months(level)) : QDate();
}

const QStringList& marks()
{
    static const QStringList all { QStringLiteral("acknowledged"), QStringLiteral("refused"),
        QStringLiteral("appealed"), QStringLiteral("upheld"), QStringLiteral("withdrawn") };
    return all;
}

QString markRefusal(const QString& mark, const QStringList& earlier, const QString& witness)
{
    if (!marks().contains(mark))
        return QStringLiteral("\"%1\" is not a mark; the marks are %2")
            .arg(mark, marks().join(QStringLiteral(", ")));
    // A withdrawal closes the record: nothing may follow it, not even a receipt.
    if (earlier.contains(QLatin1String("withdrawn")))
        return QStringLiteral("the warning was withdrawn");
    const bool received
        = earlier.contains(QLatin1String("acknowledged")) || earlier.contains(QLatin1String("refused"));
    const bool decided = earlier.contains(QLatin1String("upheld"));
    // Receipt is recorded once, as either acknowledged or refused; the message names the one
    // already there.
    if (mark == QLatin1String("acknowledged") || mark == QLatin1String("refused")) {
        if (received)
            return QStringLiteral("its receipt was already recorded (%1)")
                .arg(earlier.contains(QLatin1String("refused")) ? QStringLiteral("refused")
                                                                : QStringLiteral("acknowledged"));
        if (mark == QLatin1String("refused") && witness.trimmed().isEmpty())
            return QStringLiteral(
                "refused needs --witness NAME: the witness signs when the employee does not");
        return {};
    }
    if (mark == QLatin1String("appealed")) {
        if (decided)
            return QStringLiteral("the appeal was already decided (upheld)");
        if (earlier.contains(QLatin1String("appealed")))
            return QStringLiteral("it was already appealed");
        return {};
    }
    // upheld or withdrawn: the appeal's outcome.
    if (!earlier.contains(QLatin1String("appealed")))
        return QStringLiteral("%1 needs an appeal first (mark it appealed)").arg(mark);
    // After an earlier upheld, neither upheld nor withdrawn may follow; an earlier withdrawn never
    // reaches here.
    if (decided)
        return QStringLiteral("the appeal was already decided (upheld)");
    return {};
}

QString status(const QStringList& marks, const QDate& expires, const QDate& today)
{
    if (marks.contains(QLatin1String("withdrawn")))
        return QStringLiteral("withdrawn");
    // Expiry outranks every mark except withdrawn, and it applies on the expiry date itself:
    // issued on the 10th for 6 months, the warning is expired on the 10th six months later.
    if (expires.isValid() && today >= expires)
        return QStringLiteral("expired");
    // With no marks it is "issued"; otherwise the newest mark shows, so appealed then upheld reads
    // upheld.
    return marks.isEmpty() ? QStringLiteral("issued") : marks.last();
}

bool active(const QString& status)
{
    return status != QLatin1String("withdrawn") && status != QLatin1String("expired");
}

const QStringList& placeholders()
{
    static const QStringList tags { QStringLiteral("[WarningLevel]"), QStringLiteral("[Offences]"),
        QStringLiteral("[EarlierWarnings]") };
    return tags;
}

QString offencesText(const QStringList& keys)
{
    QStringList captions;
    for (const QString& key : keys)
        captions << offenceCaption(key);
    return captions.join(QStringLiteral(", "));
}

QString earlierText(const QList<Earlier>& earlier)
{
    QStringList lines;
    for (const Earlier& e : earlier) {
        // A notice without a level reads "Warning"; an unknown level key gives an empty caption.
        QString line = e.date.toString(Qt::ISODate) + QStringLiteral(", ")
            + (e.level.isEmpty() ? QStringLiteral("Warning") : levelCaption(e.level));
        // simplified() collapses line breaks, so each earlier warning stays on one line; an empty
        // infraction adds no colon.
        const QString infraction = e.infraction.simplified();
        if (!infraction.isEmpty())
            line += QStringLiteral(": ") + infraction;
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QString boxKey(const QString& name, const QString& caption)
{
    // The name first: a caption is only the text beside the box.
    for (const QString& text : { Folded(name), Folded(caption) }) {
        if (text.isEmpty())
            continue;
        // For the name and then for the caption, levels are tried before offences; the first text
        // matching either table wins.
        const Item* i = Matching(kLevels, text);
        if (!i)
            i = Matching(kOffences, text);
        if (i)
            return QLatin1String(i->key);
    }
    return {};
}

} // namespace Discipline
