#pragma once

#include "office/WordSurface.h"

#include <QString>
#include <QStringList>
#include <QTest>

#include <map>
#include <vector>

// Skips the test when no office is installed here; in CI (CI set) fails it instead.
#define REQUIRE_OFFICE()                                                                                     \
    do {                                                                                                     \
        if (!TestOfficeSupport::officeInstalled()) {                                                         \
            if (qEnvironmentVariableIsSet("CI"))                                                             \
                QFAIL("No office installed");                                                                \
            QSKIP("No office installed on this machine");                                                    \
        }                                                                                                    \
    } while (false)

// Shared by the tests that drive a real office.
class TestOfficeSupport
{
public:
    // True when an office can be started here.
    static bool officeInstalled();

    // Writes the template that the program carries to `folder`/template.dot; its path.
    static QString writeTemplate(const QString& folder);

    // Creates "Word.Application" and remembers its office process.
    Word::Application create();
    // The office processes created through this object.
    const std::vector<qint64>& processes() const { return m_processes; }
    // True when each of them has ended or waits idle in the pool (waits up to `ms`).
    bool allEnded(int ms = 6000) const; // quit lets an office end within its grace time (5 s)

    static bool processRunning(qint64 pid);

    // The text of a Word file as an independent reader sees it (UTF-8, no wrapping).
    static QString catdoc(const QString& file);
    static QString antiword(const QString& file);
    static int count(const QString& haystack, const QString& needle);

    // The streams of an OLE compound file by name (empty when the file is not one).
    static std::map<QString, QByteArray> oleStreams(const QString& file);
    // Whether a Word file's text holds `text` (UTF-16 or 8-bit); Word marks a line break
    // as 0x0B and a paragraph end as 0x0D.
    static bool wordTextContains(const QString& file, const QString& text);

    // Runs the nine replacements over the story ranges and then over the shapes, the way
    // the template fill does.
    static void fill(Word::Document& document, const QStringList& tags, const QStringList& values);

    // Runs a test body. Qt Test 6.4 reports an exception that escapes a test without its
    // text: this fails the test with the description instead.
    template <class F> static void guard(F&& body)
    {
        try {
            body();
        } catch (const std::exception& e) {
            QTest::qFail(e.what(), __FILE__, __LINE__);
        }
    }

    // As guard(), but a crash of the office itself (it aborts now and then while editing
    // drawing-shape text in this document) runs the body again, up to three times in all.
    // The program reports such a crash once and replaces the office; the tests here are
    // about what a working office does.
    template <class F> static void guardAgainstOfficeCrash(F&& body)
    {
        for (int attempt = 1;; ++attempt) {
            try {
                body();
                return;
            } catch (const Word::InstanceLost& e) {
                if (attempt == 3 || !e.description().contains(QLatin1String("was killed by signal"))) {
                    QTest::qFail(e.what(), __FILE__, __LINE__);
                    return;
                }
                qWarning("The office crashed (%s); trying again", e.what());
            } catch (const std::exception& e) {
                QTest::qFail(e.what(), __FILE__, __LINE__);
                return;
            }
        }
    }

    // The placeholders in the order of the main window's fields.
    static const QStringList& tags();

private:
    std::vector<qint64> m_processes;
};
