#include "office/uno/OfficeApplication.h"

#include "core/FileOps.h"
#include "office/process/FileCheck.h"
#include "office/uno/DocumentLoad.h"
#include "office/uno/OfficeDocument.h"
#include "office/uno/OfficeInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/util/XCloseable.hpp>

using namespace css;

OfficeApplication::OfficeApplication(OfficeLease lease)
    : m_lease(std::move(lease))
    , m_instance(m_lease.office())
{
}

// Released without quit (or its owner failed half-way): the lease ends the office.
OfficeApplication::~OfficeApplication() = default;

void OfficeApplication::checkLive() const
{
    if (m_quit || m_instance->ended())
        throw Word::InstanceLost(QLatin1String(OfficeInstance::kDisconnected));
}

std::shared_ptr<Word::DocumentImpl> OfficeApplication::open(
    const QString& fileName, std::optional<bool> readOnly)
{
    const QFileInfo info(fileName);
    checkLive();
    if (!info.isFile())
        throw Word::AutomationError(QStringLiteral("The file could not be found: %1").arg(fileName));
    const OUString url
        = UnoRuntime::toUno(QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded));
    auto failed = [&](const QString& detail) {
        m_instance->setTainted();
        QString reason = FileCheck::readFailureReason(fileName);
        if (reason.isEmpty())
            reason = QStringLiteral("the word processor does not read it as a text document");
        return Word::AutomationError(QStringLiteral("Cannot open %1: %2\n%3").arg(fileName, reason, detail));
    };
    // The bytes the office read, when they did not change while it read them.
    auto digest = [&] { return FileOps::Sha256(fileName, info.suffix().toLower().toUtf8() + '\0'); };
    const QByteArray before = digest();
    uno::Reference<text::XTextDocument> model;
    try {
        model = DocumentLoad::load(*m_instance, url, readOnly.value_or(false));
    } catch (const Word::InstanceLost&) {
        throw;
    } catch (const Word::DocumentRefused& e) {
        throw Word::DocumentRefused(QStringLiteral("Cannot open %1: %2").arg(fileName, e.reason()), e.reason());
    } catch (const Word::AutomationError& e) {
        throw failed(e.description());
    }
    if (!model.is())
        throw failed(QStringLiteral("The file could not be opened as a text document: %1").arg(fileName));
    auto document = std::make_shared<OfficeDocument>(m_instance, model);
    if (!before.isEmpty() && digest() == before)
        document->setSource(before);
    m_documents.push_back(document);
    return document;
}

void OfficeApplication::setDisplayAlerts(bool value)
{
    // The office runs headless with no interaction handler: it never prompts.
    checkLive();
    m_displayAlerts = value;
}

std::shared_ptr<Word::DocumentImpl> OfficeApplication::activeDocument()
{
    checkLive();
    for (auto it = m_documents.rbegin(); it != m_documents.rend(); ++it)
        if (!(*it)->closed())
            return *it;
    throw Word::AutomationError(QStringLiteral("This command is not available because no document is open"));
}

void OfficeApplication::quit()
{
    checkLive();
    // Open documents are discarded; none may veto the end.
    for (auto& d : m_documents)
        if (!d->closed()) {
            try {
                d->close(Word::wdDoNotSaveChanges);
            } catch (const Word::AutomationError&) {
            }
        }
    // The process goes back to the pool, which cleans it for the next creation or ends it.
    BackendState::beforeCall(m_instance->pid(), QStringLiteral("quit"));
    m_quit = true;
    if (!m_instance->alive()) {
        m_lease.end();
        throw Word::InstanceLost(QLatin1String(OfficeInstance::kDisconnected));
    }
    // An office that no longer answers, now or while it is cleaned for the next creation,
    // is ended here, as its own quit would have been.
    const auto bound = std::min(BackendState::callTimeout(), std::chrono::milliseconds(5000));
    if (!m_instance->answers(bound) || !m_lease.giveBack(bound)) {
        m_lease.end();
        throw Word::InstanceLost(QStringLiteral("The office did not answer quit within %1 seconds and was ended")
                                     .arg(bound.count() / 1000.0));
    }
}
