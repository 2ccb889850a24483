#pragma once

#include <QJsonObject>
#include <QString>

class QCommandLineParser;

// The options of PDF notices: --pdf plain|archive, and --sign NAME with --cert-store DIR
// and --sign-password-file FILE. A batch hands them to its workers with each request.
namespace PdfOptions {

void add(QCommandLineParser& parser);

// Reads the options (the default from the setting PdfA), and the key's password from its
// file or, when the store has one and a terminal is there, from a prompt. `pdf`: whether
// the notices are PDFs. Returns a usage error, or empty.
QString read(const QCommandLineParser& parser, bool pdf, QJsonObject* options);

// Applies the options to this process: PDF/A or plain, and the certificate to sign with.
// Returns in one line why it cannot sign, or empty.
QString apply(const QJsonObject& options);

} // namespace PdfOptions
