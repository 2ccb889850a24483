#pragma once

#include <QString>

// The preview's save: SaveNoticeAs, a PDF signed when the setting SignWith names a
// certificate (from the store of the setting CertStore, else PdfSignature's default).
// Asks the key's password when the store has one. Throws StepError.
void SaveNoticeFromWindow(const QString& notice, const QString& target);
