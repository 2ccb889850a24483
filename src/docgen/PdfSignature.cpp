#include "docgen/PdfSignature.h"

#include "core/Clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <poppler-form.h>
#include <poppler-qt6.h>

// NSS names a member "slots", which Qt defines as a keyword.
#pragma push_macro("slots")
#undef slots
#include <nss.h>
#include <pk11pub.h>
#pragma pop_macro("slots")

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

// Poppler rather than the office's own PDF signing: it signs the finished file in this
// process with the store and password of this run, where the office would need its
// profile pointed at the store and a certificate object handed over from its own NSS.
// Both leave the cryptography to NSS.

namespace {

QString g_store; // the store this process opened
QString g_nickname; // the certificate taken
QString g_password;
QString g_fingerprint;

struct SlotFree
{
    void operator()(PK11SlotInfo* slot) const { PK11_FreeSlot(slot); }
};
using Slot = std::unique_ptr<PK11SlotInfo, SlotFree>;

// Why `store` cannot be opened as an NSS store, or empty.
QString StoreProblem(const QString& store)
{
    const QFileInfo folder(store);
    const QString prefix = QStringLiteral("the certificate store %1 cannot be opened: ").arg(store);
    if (!folder.exists())
        return prefix + QStringLiteral("there is no such folder");
    if (!folder.isDir())
        return prefix + QStringLiteral("it is not a folder");
    const QFileInfo certs(QDir(store).filePath(QStringLiteral("cert9.db")));
    if (!certs.exists())
        return prefix + QStringLiteral("it holds no certificate database (cert9.db)");
    if (!certs.isReadable() || !QFileInfo(QDir(store).filePath(QStringLiteral("key4.db"))).isReadable())
        return prefix + QStringLiteral("its files cannot be read");
    return {};
}

// Opens `store` for this process (NSS is opened once per process).
QString OpenStore(const QString& store)
{
    const QString path = QFileInfo(store).absoluteFilePath();
    if (!g_store.isEmpty())
        return g_store == path
            ? QString()
            : QStringLiteral("the certificate store %1 cannot be opened: the program uses %2 "
                             "until it is started again")
                  .arg(store, g_store);
    if (const QString problem = StoreProblem(path); !problem.isEmpty())
        return problem;
    if (NSS_IsInitialized())
        return QStringLiteral("the certificate store %1 cannot be opened: another store is open").arg(store);
    Poppler::setNSSDir(QStringLiteral("sql:") + path);
    // Runs before Poppler's own exit handler, which closes NSS and, as the signing keeps a
    // reference of NSS's (Poppler 22.12), prints that it could not after the program's
    // last line: the command line's output is the user's, and nothing of ours follows.
    std::atexit([] {
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
            ::dup2(null, STDERR_FILENO);
    });
    // Poppler opens it at its first use; a store NSS refuses leaves NSS without one.
    (void)Poppler::getNSSDir();
    if (!NSS_IsInitialized() || !Slot(PK11_GetInternalKeySlot()))
        return QStringLiteral("the certificate store %1 cannot be opened: it is not an NSS store").arg(store);
    g_store = path;
    return {};
}

bool Matches(const Poppler::CertificateInfo& certificate, const QString& name)
{
    using Info = Poppler::CertificateInfo;
    for (const QString& own : { certificate.nickName(), certificate.subjectInfo(Info::CommonName),
             certificate.subjectInfo(Info::DistinguishedName) })
        if (!own.isEmpty() && own.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

namespace PdfSignature {

QString defaultStore()
{
    const QString mozilla = qEnvironmentVariable("MOZILLA_CERTIFICATE_FOLDER");
    if (!mozilla.isEmpty())
        return mozilla;
    return QDir::homePath() + QStringLiteral("/.pki/nssdb");
}

bool needsPassword(const QString& store)
{
    if (!OpenStore(store).isEmpty())
        return false;
    const Slot slot(PK11_GetInternalKeySlot());
    return slot && PK11_NeedLogin(slot.get()) && !PK11_IsLoggedIn(slot.get(), nullptr);
}

std::optional<QString> use(const Signer& signer)
{
    if (const QString problem = OpenStore(signer.store); !problem.isEmpty())
        return problem;
    // Checked here, once: NSS asks a password callback again and again while it is wrong.
    const Slot slot(PK11_GetInternalKeySlot());
    if (slot && PK11_NeedLogin(slot.get()) && !PK11_IsLoggedIn(slot.get(), nullptr)
        && PK11_CheckUserPassword(slot.get(), signer.password.toUtf8().constData()) != SECSuccess)
        return QStringLiteral("the password of the certificate store %1 is wrong").arg(signer.store);
    const QByteArray password = signer.password.toUtf8();
    Poppler::setNSSPasswordCallback([password](const char*) { return strdup(password.constData()); });

    // Only certificates with their key in the store can sign.
    const QVector<Poppler::CertificateInfo> certificates = Poppler::getAvailableSigningCertificates();
    QStringList names;
    std::optional<Poppler::CertificateInfo> expired;
    std::optional<Poppler::CertificateInfo> taken;
    const QDate today = Clock::today();
    for (const Poppler::CertificateInfo& certificate : certificates) {
        names << QLatin1Char('"') + certificate.nickName() + QLatin1Char('"');
        if (!Matches(certificate, signer.name) || taken)
            continue;
        if (certificate.validityEnd().date() < today || certificate.validityStart().date() > today)
            expired = certificate;
        else
            taken = certificate;
    }
    if (!taken && expired) {
        const bool early = expired->validityStart().date() > today;
        return QStringLiteral("the certificate \"%1\" %2 %3")
            .arg(signer.name, early ? QStringLiteral("is not valid before") : QStringLiteral("expired on"),
                (early ? expired->validityStart() : expired->validityEnd()).date().toString(Qt::ISODate));
    }
    if (!taken) {
        names.removeDuplicates();
        return QStringLiteral("the certificate store %1 has no certificate \"%2\"; %3")
            .arg(signer.store, signer.name,
                names.isEmpty() ? QStringLiteral("it holds none with its key")
                                : QStringLiteral("it holds %1").arg(names.join(QStringLiteral(", "))));
    }
    g_nickname = taken->nickName();
    g_password = signer.password;
    g_fingerprint = QString::fromLatin1(
        QCryptographicHash::hash(taken->certificateData(), QCryptographicHash::Sha256).toHex(':').toUpper());
    return std::nullopt;
}

void stop()
{
    g_nickname.clear();
    g_fingerprint.clear();
}

bool active()
{
    return !g_nickname.isEmpty();
}

QString fingerprint()
{
    return g_fingerprint;
}

std::optional<QString> sign(const QString& pdf, const QString& out)
{
    if (!active())
        return QStringLiteral("no certificate was chosen");
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdf);
    if (!document || document->isLocked())
        return QStringLiteral("the PDF the word processor wrote cannot be read");
    const std::unique_ptr<Poppler::PDFConverter> converter = document->pdfConverter();
    converter->setOutputFileName(out);
    Poppler::PDFConverter::NewSignatureData data;
    data.setCertNickname(g_nickname);
    data.setPassword(g_password);
    data.setPage(0);
    data.setBoundingRectangle(QRectF()); // no picture of the signature: the page stays as printed
    data.setSignatureText(g_nickname); // Poppler wants one, though an empty rectangle shows none
    if (!converter->sign(data))
        return QStringLiteral("the signing library could not sign it with \"%1\"").arg(g_nickname);
    return std::nullopt;
}

} // namespace PdfSignature
