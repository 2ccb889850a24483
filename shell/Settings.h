#pragma once

#include <QString>

// The per-user settings store: string values addressed by application, section and key.
// Every write goes to disk at once. A store that cannot be read or written never stops
// the program: reads give the default, writes are dropped.
QString GetSetting(const QString& application, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
void SaveSetting(const QString& application, const QString& section, const QString& key, const QString& value);

// The application name and main section used throughout.
inline const QString kSettingsApp = QStringLiteral("Quenbry");
inline const QString kSettingsSection = QStringLiteral("Brindlemark");
