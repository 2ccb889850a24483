#pragma once

#include "office/WordSurface.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QSize>
#include <QStringList>

#include <functional>
#include <optional>

// What a fake document holds: its text stories, and the text of its drawing shapes (a
// shape with empty text reports none). Stored as JSON, so a saved document can be read
// back by the tests.
struct FakeContent
{
    QStringList stories;
    QStringList shapes;

    QByteArray toJson() const;
    // Throws Word::AutomationError when the file cannot be read as a document.
    static FakeContent fromFile(const QString& path);
};

// An in-memory word processor, registered as "Word.Application" for the lifetime of
// the object. Every member call is logged as "Object.Member" ("Find.Text",
// "Documents.Open", "TextFrame.HasText", "CreateObject", ...) and can be made to fail.
class FakeWord
{
public:
    FakeWord();
    ~FakeWord();
    FakeWord(const FakeWord&) = delete;
    FakeWord& operator=(const FakeWord&) = delete;

    // The `call`-th call (counting from 1) of `member` throws AutomationError.
    void failAt(const QString& member, int call = 1);
    // From the `call`-th call of `member` on, the instance is gone: that call and every
    // later one throw InstanceLost, until the next CreateObject.
    void loseAt(const QString& member, int call = 1) { m_losses[member] << call; }
    // What a lost instance's calls say, and whether its process died (InstanceDied)
    // rather than stopped answering.
    QString lossDescription = QStringLiteral("The word processor has stopped");
    bool lossesDie = false;
    int count(const QString& member) const { return m_counts.value(member); }

    QStringList calls; // every member call, in order
    QList<std::optional<bool>> openReadOnly; // read-only flag of each Open
    QList<int> savedFormats; // file format of each SaveAs
    int created = 0; // instances started
    int live = 0; // instances not yet ended
    int quits = 0; // instances told to quit
    QSize pictureSize { 96, 136 }; // of CopyAsPicture's picture
    bool copyPutsPicture = true; // false: CopyAsPicture gives no picture
    QImage lastPicture; // the last picture CopyAsPicture gave
    // When set, a file that is not a fake document (the real template) opens as this.
    std::optional<FakeContent> otherFilesOpenAs;

    // Find.Execute fails on every story or shape whose text starts with this.
    QString brokenText;

    // Runs before every call is logged, with the call's member.
    std::function<void(const QString&)> onCall;

    // Logs a call and throws the fault set for it.
    void call(const QString& member);

private:
    [[noreturn]] void lose() const;

    QHash<QString, QList<int>> m_faults;
    QHash<QString, QList<int>> m_losses;
    bool m_lost = false;
    QHash<QString, int> m_counts;
};
