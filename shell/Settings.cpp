/*
 * Reads and writes string settings in a per-user INI store named after the application, keyed
 * "section/key". A store that QSettings reports as faulty gives the default on read and drops the
 * write.
 */
#include "Settings.h"

#include <QSettings>

QString GetSetting(const QString& application, const QString& section, const QString& key,
                   const QString& defaultValue)
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, application, application);
    if (s.status() != QSettings::NoError)
        return defaultValue;
    const QVariant v = s.value(section + QLatin1Char('/') + key);
    // An absent key also gives the default.
    return v.isValid() ? v.toString() : defaultValue;
}

void SaveSetting(const QString& application, const QString& section, const QString& key, const QString& value)
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, application, application);
    if (s.status() != QSettings::NoError)
        return; // a corrupt file is left alone rather than overwritten
    s.setValue(section + QLatin1Char('/') + key, value);
    s.sync();
}
