#pragma once

// What independent tools say of a PDF (pdfinfo, pdffonts, qpdf, pdfsig), and an NSS
// certificate store made for a test with certutil: a CA, a signer it issued, and a signer
// whose certificate has expired.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace PdfTools {

struct Run
{
    int code = -1;
    QString out;
};

inline Run Tool(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    Run r;
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAll());
    return r;
}

// "2B" for PDF/A-2b: part and conformance from the XMP metadata; empty when it has none.
inline QString ArchiveLevel(const QString& pdf)
{
    const QString meta = Tool(QStringLiteral("pdfinfo"), { QStringLiteral("-meta"), pdf }).out;
    const auto part = QRegularExpression(QStringLiteral("pdfaid:part(?:>|=\")(\\d)")).match(meta);
    const auto level
        = QRegularExpression(QStringLiteral("pdfaid:conformance(?:>|=\")([A-Za-z])")).match(meta);
    return part.hasMatch() && level.hasMatch() ? part.captured(1) + level.captured(1) : QString();
}

// The fonts pdffonts lists as not embedded (its "emb" column), or a line saying it failed.
inline QStringList UnembeddedFonts(const QString& pdf)
{
    const Run r = Tool(QStringLiteral("pdffonts"), { pdf });
    if (r.code != 0)
        return { QStringLiteral("pdffonts failed: ") + r.out };
    QStringList bad;
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int emb = lines.value(0).indexOf(QStringLiteral("emb"));
    for (const QString& line : lines.mid(2))
        if (line.mid(emb, 3) != QLatin1String("yes"))
            bad << line;
    return bad;
}

// qpdf's structural check: empty when it passes, else what it said.
inline QString QpdfProblem(const QString& pdf)
{
    const Run r = Tool(QStringLiteral("qpdf"), { QStringLiteral("--check"), pdf });
    return r.code == 0 ? QString() : r.out;
}

// pdfsig's report of the file's signatures, checked against the store's trust.
inline QString Signatures(const QString& pdf, const QString& store)
{
    return Tool(QStringLiteral("pdfsig"), { QStringLiteral("-nssdir"), QStringLiteral("sql:") + store, pdf })
        .out;
}

// A store at `folder` (made), its keys behind `password`. Returns what failed, or empty.
inline QString MakeStore(const QString& folder, const QString& password)
{
    QDir().mkpath(folder);
    const QString pw = folder + QStringLiteral("/.pw");
    const QString noise = folder + QStringLiteral("/.noise");
    {
        QFile f(pw);
        f.open(QIODevice::WriteOnly);
        f.write(password.toUtf8() + '\n');
        QFile n(noise);
        n.open(QIODevice::WriteOnly);
        n.write(QByteArray(2048, 'x') + folder.toUtf8());
    }
    const QString db = QStringLiteral("sql:") + folder;
    const QStringList common { QStringLiteral("-d"), db, QStringLiteral("-f"), pw, QStringLiteral("-z"),
        noise, QStringLiteral("-k"), QStringLiteral("rsa"), QStringLiteral("-g"), QStringLiteral("2048") };
    const QString certutil = QStringLiteral("certutil");
    struct Step
    {
        QStringList args;
        QByteArray input;
    };
    const QList<Step> steps {
        { { QStringLiteral("-N"), QStringLiteral("-d"), db, QStringLiteral("-f"), pw }, {} },
        // Serial numbers given: certutil's own come from the clock, the same within a second.
        // The CA: a basic-constraints extension (-2) answered on standard input.
        { QStringList { QStringLiteral("-S"), QStringLiteral("-n"), QStringLiteral("Test CA"),
              QStringLiteral("-s"), QStringLiteral("CN=Brindlemark Test CA"), QStringLiteral("-m"),
              QStringLiteral("1"), QStringLiteral("-x"), QStringLiteral("-t"), QStringLiteral("CT,C,C"),
              QStringLiteral("-v"), QStringLiteral("12"), QStringLiteral("-2"), QStringLiteral("--keyUsage"),
              QStringLiteral("certSigning,crlSigning") }
                + common,
            "y\n-1\ny\n" },
        { QStringList { QStringLiteral("-S"), QStringLiteral("-n"), QStringLiteral("Jane Signer"),
              QStringLiteral("-s"), QStringLiteral("CN=Jane Signer,O=Example"), QStringLiteral("-m"),
              QStringLiteral("2"), QStringLiteral("-c"), QStringLiteral("Test CA"), QStringLiteral("-t"),
              QStringLiteral(",,"), QStringLiteral("-v"), QStringLiteral("12"), QStringLiteral("--keyUsage"),
              QStringLiteral("digitalSignature,nonRepudiation"), QStringLiteral("--extKeyUsage"),
              QStringLiteral("emailProtection") }
                + common,
            {} },
        // Valid for one month, three months ago.
        { QStringList { QStringLiteral("-S"), QStringLiteral("-n"), QStringLiteral("Old Signer"),
              QStringLiteral("-s"), QStringLiteral("CN=Old Signer,O=Example"), QStringLiteral("-m"),
              QStringLiteral("3"), QStringLiteral("-c"), QStringLiteral("Test CA"), QStringLiteral("-t"),
              QStringLiteral(",,"), QStringLiteral("-w"), QStringLiteral("-3"), QStringLiteral("-v"),
              QStringLiteral("1"), QStringLiteral("--keyUsage"), QStringLiteral("digitalSignature"),
              QStringLiteral("--extKeyUsage"), QStringLiteral("emailProtection") }
                + common,
            {} },
    };
    for (const Step& step : steps) {
        const Run r = Tool(certutil, step.args, step.input);
        if (r.code != 0)
            return QStringLiteral("certutil %1: %2").arg(step.args.join(QLatin1Char(' ')), r.out);
    }
    QFile::remove(noise);
    return {};
}

// The tools these checks need, missing ones named.
inline QStringList MissingTools()
{
    QStringList missing;
    for (const char* tool : { "pdfinfo", "pdffonts", "pdfsig", "qpdf", "certutil" })
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            missing << QLatin1String(tool);
    return missing;
}

} // namespace PdfTools
