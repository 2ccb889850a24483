#pragma once

#include "office/ReusableDocument.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <set>

// The template a batch's office loaded, kept between notices: each notice fills it, writes
// it and takes the fill back, so the next notice starts from the template as loaded.
//
//   Empty --adopt--> Loaded --beginFill--> Filling --write--> Written --restore--> Restored
//                                            ^                                      |
//                                            +-------------- beginFill -------------+
//
// A fill that cannot be taken back lets the template go (Empty) and its bytes are never
// kept again: such a template is loaded afresh for each notice. Calls to the office
// throw as the office does; the caller notes an office lost under them.
class KeptTemplate
{
public:
    enum class State { Empty, Loaded, Filling, Written, Restored };

    State state() const { return m_state; }
    // Whether a fill may start from it for a file with the bytes `digest`.
    bool readyFor(const QByteArray& digest) const;
    // Whether the bytes `digest` were found not to be kept (their fill not taken back).
    bool refused(const QByteArray& digest) const { return m_refused.count(digest) != 0; }
    void refuse(const QByteArray& digest) { m_refused.insert(digest); }

    // Keeps `document`, loaded from the bytes `digest`, in place of any kept before
    // (closed first unless `officeLost`).
    void adopt(std::unique_ptr<Word::ReusableDocument> document, const QByteArray& digest, bool officeLost);
    // Loaded or Restored -> Filling: the document a notice fills.
    std::shared_ptr<Word::DocumentImpl> beginFill();
    // Filling or Written -> Written: the fill as it is now written into `fileName`.
    void write(const QString& fileName, int fileFormat);
    // Filling or Written -> Restored: the fill taken back. False when it was not (or the
    // office failed): then the template is let go and its bytes are refused. An office
    // lost meanwhile lets it go and throws.
    bool restore(bool officeLost);
    // Any state -> Empty: closed unless `officeLost`.
    void drop(bool officeLost);

    bool filled() const { return m_state == State::Filling || m_state == State::Written; }

    // Its office: counts one more notice served; whether the pool's policy wants it replaced.
    void countUse();
    bool officeWorn();

private:
    std::unique_ptr<Word::ReusableDocument> m_document;
    QByteArray m_digest;
    State m_state = State::Empty;
    std::set<QByteArray> m_refused;
};
