#pragma once

// Word files (.docx) as Word writes them, built in the test from their XML parts.

#include <QByteArray>
#include <QString>

#include <vector>

namespace WordPackage {

// The namespaces Word declares on each part's root element.
extern const char* const kNamespaces;

// A run of text with optional run properties (<w:rPr> content).
QString run(const QString& text, const QString& props = QString());
// A paragraph with optional paragraph properties (<w:pPr> content).
QString para(const QString& content, const QString& props = QString());
// A one-row table of `cells` (each a cell's paragraphs), as Word writes one.
QString table(const std::vector<QString>& cells);
// A small picture placed in line (relationship "rIdLogo", in every part).
QString inlinePicture();

// A Word document: `body` (paragraphs; the last section's properties are added from
// `headerFooters`: {"header", "first", xml} ...), with its notes, comments and settings.
struct WordFile
{
    QString body;
    struct Part
    {
        QString kind; // "header" or "footer"
        QString type; // "default", "first", "even"
        QString content; // paragraphs
        int section = 0; // 0, 1, 2
    };
    std::vector<Part> parts;
    int sections = 1;
    bool titlePage = false;
    bool evenAndOdd = false;
    QString footnote, endnote, comment; // paragraph contents
};

// The .docx package of `w`.
QByteArray wordPackage(const WordFile& w);

} // namespace WordPackage
