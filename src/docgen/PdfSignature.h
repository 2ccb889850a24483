#pragma once

#include <QString>

#include <optional>

// The signature of the PDF notices this process writes: a certificate and its key from an
// NSS certificate store. Poppler makes the signature (with NSS underneath) as an update
// appended to the file, so the PDF/A the office wrote stays as it was and the signature
// covers the whole file.
namespace PdfSignature {

// The store to use when none is given: $MOZILLA_CERTIFICATE_FOLDER, else ~/.pki/nssdb.
QString defaultStore();

// Whether the store's keys are behind a password. False also when it cannot be opened.
bool needsPassword(const QString& store);

struct Signer
{
    QString name; // the certificate's nickname, or its subject's common name or whole name
    QString store; // the folder of the NSS store (cert9.db, key4.db)
    QString password; // the key's; empty when the store has none
};

// Opens the store and takes the certificate for the PDFs written from now on. Returns in
// the user's words why it cannot (to follow "cannot sign: "): the store cannot be opened,
// a wrong password, no such certificate (with the names the store holds), one that has
// expired or is not valid yet.
// A process opens one store: a later call with another folder is refused.
std::optional<QString> use(const Signer& signer);

// PDFs are written unsigned again.
void stop();

// Whether use() has taken a certificate.
bool active();

// The SHA-256 fingerprint of the certificate taken, "AB:CD:...", or empty.
QString fingerprint();

// Writes `pdf` signed at `out` (a file of ours; replaced). Returns why it could not.
std::optional<QString> sign(const QString& pdf, const QString& out);

} // namespace PdfSignature
