/*
 * Saves the preview's notice through SaveNoticeAs, and for PDF targets first sets up PdfSignature
 * with the certificate named by SignWith and the store from CertStore. The signer last used is
 * kept, so the password dialog appears again only when the name or store changes or signing has
 * stopped. Every signing failure throws StepError with the action "sign".
 */
#include "app/WindowSaving.h"

#include "core/Settings.h"
#include "docgen/NoticeExport.h"
#include "docgen/PdfSignature.h"
#include "office/WordSurface.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>

namespace {

// The certificate and store taken, so that the password is asked once a session.
QString g_signer;

} // namespace

void SaveNoticeFromWindow(const QString& notice, const QString& target)
{
    const QString name = GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("SignWith")).trimmed();
    // Emptying SignWith takes effect at the next save: signing stops and the kept signer is
    // forgotten.
    if (name.isEmpty()) {
        PdfSignature::stop();
        g_signer.clear();
    }
    if (name.isEmpty() || ExportFormatFor(target) != Word::wdFormatPDF) {
        SaveNoticeAs(notice, target); // signs only PDFs
        return;
    }
    QString store = GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("CertStore")).trimmed();
    if (store.isEmpty())
        store = PdfSignature::defaultStore();
    // The line break joins name and store into one key: name A with store B gives "A\nB", and a
    // change in either forces a new use().
    const QString signer = name + QLatin1Char('\n') + store;
    if (signer != g_signer || !PdfSignature::active()) {
        QString password;
        if (PdfSignature::needsPassword(store)) {
            bool ok = false;
            password = QInputDialog::getText(QApplication::activeWindow(), QStringLiteral("Sign the Notice"),
                QStringLiteral("Password of the certificate store %1:").arg(store), QLineEdit::Password,
                QString(), &ok);
            // Cancelling the dialog aborts the save before anything is written.
            if (!ok)
                throw StepError(
                    Failure { QStringLiteral("sign"), target, QStringLiteral("no password was given") });
        }
        if (const auto problem = PdfSignature::use({ name, store, password })) {
            // Clearing the kept signer makes the next save ask for the password again.
            PdfSignature::stop();
            g_signer.clear();
            throw StepError(Failure { QStringLiteral("sign"), target, *problem });
        }
        g_signer = signer;
    }
    SaveNoticeAs(notice, target);
}
