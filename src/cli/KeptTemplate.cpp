/*
 * Runs the kept template through its states. adopt takes a freshly loaded document, beginFill
 * hands it to a notice, write saves the fill as a copy, and restore takes the fill back. When
 * restore fails, the template is dropped. If the office was still alive at that point, its digest
 * is also put in the refused set so the caller can tell not to keep those bytes again. drop closes
 * the document unless its office is gone, and always leaves the template Empty with no digest.
 */
#include "cli/KeptTemplate.h"

bool KeptTemplate::readyFor(const QByteArray& digest) const
{
    // An empty digest never matches, even though m_digest is empty after drop. Filling or Written
    // mean a fill is still inside the document.
    return !digest.isEmpty() && digest == m_digest
        && (m_state == State::Loaded || m_state == State::Restored);
}

void KeptTemplate::adopt(
    std::unique_ptr<Word::ReusableDocument> document, const QByteArray& digest, bool officeLost)
{
    drop(officeLost);
    m_document = std::move(document);
    m_digest = digest;
    // A null document leaves the template Empty, so Loaded and Restored always hold a document.
    m_state = m_document ? State::Loaded : State::Empty;
}

std::shared_ptr<Word::DocumentImpl> KeptTemplate::beginFill()
{
    if (m_state != State::Loaded && m_state != State::Restored)
        throw Word::AutomationError(QStringLiteral("The template is being filled already"));
    auto document = m_document->beginFill();
    m_state = State::Filling;
    return document;
}

void KeptTemplate::write(const QString& fileName, int fileFormat)
{
    if (!filled())
        throw Word::AutomationError(QStringLiteral("Object has been deleted (the document is closed)"));
    m_document->saveCopy(fileName, fileFormat);
    m_state = State::Written;
}

bool KeptTemplate::restore(bool officeLost)
{
    // No fill to take back: the answer is whether a document is still kept at all.
    if (!filled())
        return m_state != State::Empty;
    bool restored = false;
    if (!officeLost) {
        try {
            restored = m_document->restore();
        } catch (const Word::InstanceLost&) {
            drop(true);
            throw;
        } catch (const std::exception&) {
        }
    }
    if (restored) {
        m_state = State::Restored;
        return true;
    }
    // Only a fill that a living office failed to take back refuses the bytes. A lost office drops
    // the template without refusing them.
    if (!officeLost)
        refuse(m_digest);
    drop(officeLost);
    return false;
}

void KeptTemplate::drop(bool officeLost)
{
    // Moved out first so that a close that throws still leaves the template Empty.
    auto document = std::move(m_document);
    m_document.reset();
    m_digest.clear();
    m_state = State::Empty;
    if (document && !officeLost)
        document->close();
}

void KeptTemplate::countUse()
{
    if (m_document)
        m_document->countUse();
}

bool KeptTemplate::officeWorn()
{
    // No document counts as worn, so the office is replaced.
    return !m_document || m_document->officeWorn();
}
