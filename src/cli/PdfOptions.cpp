/*
 * Reads the PDF options from the command line into a JSON object, and later applies that object to
 * a process. read checks --pdf and the signing options, then takes the password from a file or
 * from a terminal prompt. It stores archive, sign, store and password under fixed keys. apply
 * reads those keys back to choose PDF/A or plain and to set the signing certificate, so a process
 * that never parsed the command line can still use them.
 */
#include "cli/PdfOptions.h"

#include "core/Settings.h"
#include "docgen/PdfSignature.h"
#include "office/OfficeBackend.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Keys shared by read and apply. kSign is also the option's name, and kArchive is also a value of
// --pdf.
const QString kArchive = QStringLiteral("archive");
const QString kSign = QStringLiteral("sign");
const QString kStore = QStringLiteral("store");
const QString kPassword = QStringLiteral("password");

// A line typed on the terminal without showing it; false when there is no terminal.
bool Prompt(const QString& question, QString* answer)
{
    // Opens /dev/tty rather than standard input, so the prompt works while input is redirected.
    // O_NOCTTY keeps it from becoming the controlling terminal.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return false;
    const QByteArray asked = question.toUtf8();
    (void)!::write(tty, asked.constData(), size_t(asked.size()));
    termios saved {};
    // Echo is turned off only when the terminal's settings could be read, so that they can be put
    // back afterwards.
    const bool quiet = ::tcgetattr(tty, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        // TCSAFLUSH discards anything typed ahead before the question.
        silent.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &silent);
    }
    QByteArray line;
    char c = 0;
    // Reads one byte at a time up to the newline. End of input or a read error ends the line
    // early, and what was read so far is the answer.
    while (::read(tty, &c, 1) == 1 && c != '\n')
        line += c;
    if (quiet)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    *answer = QString::fromUtf8(line);
    return true;
}

} // namespace

namespace PdfOptions {

void add(QCommandLineParser& parser)
{
    parser.addOption({ QStringLiteral("pdf"), QString(), QStringLiteral("kind") });
    parser.addOption({ QStringLiteral("sign"), QString(), QStringLiteral("name") });
    parser.addOption({ QStringLiteral("cert-store"), QString(), QStringLiteral("dir") });
    parser.addOption({ QStringLiteral("sign-password-file"), QString(), QStringLiteral("file") });
}

QString read(const QCommandLineParser& parser, bool pdf, QJsonObject* options)
{
    // Anything but "0" after trimming means archive. --pdf, when given, overrides the setting.
    bool archive
        = GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("PdfA")).trimmed() != QLatin1String("0");
    if (parser.isSet(QStringLiteral("pdf"))) {
        // Lower-cased, so "ARCHIVE" is accepted, and the error quotes the lower-cased kind.
        const QString kind = parser.value(QStringLiteral("pdf")).toLower();
        if (kind != QLatin1String("plain") && kind != kArchive)
            return QStringLiteral("--pdf must be plain or archive, not \"%1\"").arg(kind);
        archive = kind == kArchive;
    }
    // Stored whether or not signing follows, so apply can always set the PDF kind.
    options->insert(kArchive, archive);
    if (!parser.isSet(kSign)) {
        // Without --sign, the options that only serve signing are usage errors.
        for (const char* needsSign : { "cert-store", "sign-password-file" })
            if (parser.isSet(QLatin1String(needsSign)))
                return QStringLiteral("--%1 needs --sign").arg(QLatin1String(needsSign));
        return {};
    }
    // Only checked once --sign is given: plain --pdf options are harmless on other formats.
    if (!pdf)
        return QStringLiteral("--sign signs PDF notices: write a .pdf (a batch: --format pdf)");
    const QString name = parser.value(kSign);
    if (name.trimmed().isEmpty())
        return QStringLiteral("--sign needs the certificate's name");
    const QString store = parser.isSet(QStringLiteral("cert-store"))
        ? parser.value(QStringLiteral("cert-store"))
        : PdfSignature::defaultStore();
    QString password;
    if (parser.isSet(QStringLiteral("sign-password-file"))) {
        const QString file = parser.value(QStringLiteral("sign-password-file"));
        QFile in(file);
        // A folder gets its own reason instead of the open's error text.
        if (QFileInfo(file).isDir() || !in.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read the password file %1: %2")
                .arg(file, QFileInfo(file).isDir() ? QStringLiteral("it is a folder") : in.errorString());
        // Only the first line is the password, capped in length. CR and LF are stripped, so a file
        // with Windows line ends still works.
        password = QString::fromUtf8(in.readLine(4096)).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    } else if (PdfSignature::needsPassword(store)
        && !Prompt(QStringLiteral("Password of the certificate store %1: ").arg(store), &password)) {
        return QStringLiteral(
            "the certificate store %1 has a password: give it with --sign-password-file FILE")
            .arg(store);
    }
    // Every error path returns before this point, so the sign keys appear only after a complete
    // read.
    options->insert(kSign, name);
    options->insert(kStore, store);
    options->insert(kPassword, password);
    return {};
}

QString apply(const QJsonObject& options)
{
    // A missing archive key means PDF/A.
    OfficeBackend::setPdfArchive(options.value(kArchive).toBool(true));
    // No sign key means signing was not asked for, which is not a problem.
    if (!options.contains(kSign))
        return {};
    const auto problem = PdfSignature::use({ options.value(kSign).toString(),
        options.value(kStore).toString(), options.value(kPassword).toString() });
    return problem.value_or(QString());
}

} // namespace PdfOptions
