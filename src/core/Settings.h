#pragma once

#include <QString>

#include <functional>

// The per-user settings store: string values addressed by application, section and key,
// kept in "<config home>/<application>/<application>.ini".
//
// Reads come from memory, loaded once from the file (and again when the file changes).
// Writes update memory at once and reach the file within kSettingsWriteDelayMs, several
// changes in one write, so typing into a huge value does not rewrite the file per key.
// A store that cannot be written, or that is not an ordinary file, never stops the
// program: every readable value is read, changes are kept for this run, and the first
// change that cannot be kept raises the notice once.
QString GetSetting(const QString& application, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
void SaveSetting(const QString& application, const QString& section, const QString& key, const QString& value);

// Writes pending changes now. Returns false when they could not be written.
bool FlushSettings();

// Receives, once per settings file, the words that tell the user why changes are not kept.
void SetSettingsNotice(std::function<void(const QString& message)> notice);

inline constexpr int kSettingsWriteDelayMs = 200;

// The application name and main section used throughout.
inline const QString kSettingsApp = QStringLiteral("Quenbry");
inline const QString kSettingsSection = QStringLiteral("Brindlemark");
