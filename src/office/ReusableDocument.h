#pragma once

// A template loaded once and filled many times: each fill is undone afterwards, so the
// next one starts from the template as it was loaded instead of loading it again. Only
// Qt and standard types here; the office backend implements it.

#include "office/WordSurface.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace Word {

class ReusableDocument
{
public:
    virtual ~ReusableDocument() = default;

    // Starts a fill: the document as the fill sees it. What the fill changes from here on
    // is taken back by restore(). Throws like any call to the office.
    virtual std::shared_ptr<DocumentImpl> beginFill() = 0;
    // Writes the document as it is now into `fileName` (a wdFormat), with the checks of
    // SaveAs; the document keeps standing for what it was loaded from.
    virtual void saveCopy(const QString& fileName, int fileFormat) = 0;
    // Takes the fill back. True only when the document's text is again exactly the one
    // it was loaded with; false (or a throw) means it is not to be used again.
    virtual bool restore() = 0;
    // Closes it unsaved, quietly.
    virtual void close() = 0;

    // Its office: counts one more notice served; whether the office's policy wants it
    // replaced now (its uses, its memory, a failed call, or it does not answer).
    virtual void countUse() = 0;
    virtual bool officeWorn() = 0;
};

// Makes `loaded`, just opened and not yet changed, reusable; nullptr when its backend
// cannot take a fill back (not the office's document, the office keeps no undo, or a
// story the fill may change cannot be read back). `source`: a digest of the file's bytes
// it was loaded from; `placeholders`: every text a fill replaces. Throws InstanceLost only.
std::unique_ptr<ReusableDocument> MakeReusable(
    const std::shared_ptr<DocumentImpl>& loaded, const QByteArray& source, const QStringList& placeholders);

} // namespace Word
