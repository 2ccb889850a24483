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
    const QString pw = folder + "/.pw";
    const QString noise = folder + "/.noise";
    QFile f(pw);
    QFile n(noise);
    if (!f.open(QIODevice::WriteOnly) || !n.open(QIODevice::WriteOnly))
        return "cannot write in " + folder;
    f.write(password.toUtf8() + '\n');
    n.write(QByteArray(2048, 'x') + folder.toUtf8());
    f.close();
    n.close();
    const QString db = "sql:" + folder;
    const QStringList key { "-d", db, "-f", pw, "-z", noise, "-k", "rsa", "-g", "2048", "-S" };
    // Serial numbers given: certutil's own come from the clock, the same within a second.
    // The CA's basic-constraints extension (-2) is answered on standard input.
    const QList<QPair<QStringList, QByteArray>> steps {
        { { "-N", "-d", db, "-f", pw }, {} },
        { key
                + QStringList { "-n", "Test CA", "-s", "CN=Brindlemark Test CA", "-m", "1", "-x", "-t",
                    "CT,C,C", "-v", "12", "-2", "--keyUsage", "certSigning,crlSigning" },
            "y\n-1\ny\n" },
        { key
                + QStringList { "-n", "Jane Signer", "-s", "CN=Jane Signer,O=Example", "-m", "2", "-c",
                    "Test CA", "-t", ",,", "-v", "12", "--keyUsage", "digitalSignature,nonRepudiation",
                    "--extKeyUsage", "emailProtection" },
            {} },
        // Valid for one month, three months ago.
        { key
                + QStringList { "-n", "Old Signer", "-s", "CN=Old Signer,O=Example", "-m", "3", "-c",
                    "Test CA", "-t", ",,", "-w", "-3", "-v", "1", "--keyUsage", "digitalSignature",
                    "--extKeyUsage", "emailProtection" },
            {} },
    };
    for (const auto& [args, input] : steps) {
        const Run r = Tool("certutil", args, input);
        if (r.code != 0)
            return "certutil " + args.join(' ') + ": " + r.out;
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
