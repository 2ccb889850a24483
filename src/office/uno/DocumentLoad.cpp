/*
 * Opens a file in an office as a hidden text document, with macros off and no link updates, and
 * answers every prompt with cancel. It refuses a file that asked for a password, and one whose
 * import filter is not among the listed word-processing filters. load does the opening inside
 * office.call under the name "Open" and closes a refused component there; after the call returns,
 * it marks the office tainted and throws. An accepted document has its Basic and dialog libraries
 * emptied before it is returned.
 */
#include "office/uno/DocumentLoad.h"

#include "office/uno/OfficeInstance.h"

#include <QSet>

#include <atomic>

#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XEmbeddedScripts.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/script/XLibraryContainer.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>

using namespace css;

namespace DocumentLoad {

namespace {

// Answers every question the office asks while loading with "cancel", and notes whether
// it asked for a password. Without a handler the office gives up on a password quietly,
// and its error does not say why.
class Questions : public cppu::WeakImplHelper1<task::XInteractionHandler>
{
public:
    // May be called several times during one load. A password request sets the flag, and the first
    // abort continuation found is selected. When none is offered, nothing is selected.
    void SAL_CALL handle(const uno::Reference<task::XInteractionRequest>& request) override
    {
        task::PasswordRequest password;
        if (request->getRequest() >>= password)
            m_password = true;
        for (const auto& choice : request->getContinuations()) {
            uno::Reference<task::XInteractionAbort> abort(choice, uno::UNO_QUERY);
            if (abort.is()) {
                abort->select();
                return;
            }
        }
    }
    bool askedForPassword() const { return m_password; }

private:
    // Set by handle and read in load after the office call. Once true, it stays true.
    std::atomic<bool> m_password { false };
};

void closeQuietly(const uno::Reference<uno::XInterface>& component)
{
    uno::Reference<util::XCloseable> closeable(component, uno::UNO_QUERY);
    if (!closeable.is())
        return;
    try {
        // Any failure to close is swallowed, since the refused document is dropped in any case.
        closeable->close(true);
    } catch (const uno::Exception&) {
    }
}

// Empties a document's Basic or dialog libraries; "Standard" cannot go, its modules can.
void emptyLibraries(const uno::Reference<script::XLibraryContainer>& libraries)
{
    if (!libraries.is())
        return;
    // UNO_QUERY_THROW: a container that cannot list its libraries makes the whole load fail.
    uno::Reference<container::XNameAccess> names(libraries, uno::UNO_QUERY_THROW);
    for (const OUString& name : names->getElementNames()) {
        // Every library other than Standard is removed whole.
        if (name != "Standard") {
            libraries->removeLibrary(name);
            continue;
        }
        // Loaded first, so that its modules are there to be listed and removed.
        libraries->loadLibrary(name);
        uno::Reference<container::XNameContainer> library(names->getByName(name), uno::UNO_QUERY);
        if (!library.is())
            continue;
        for (const OUString& module : library->getElementNames())
            library->removeByName(module);
    }
}

QString filterOf(const uno::Reference<frame::XModel>& model)
{
    // Reads the filter from the model's load arguments. When none is recorded the result is empty,
    // which isDocumentFilter rejects.
    for (const auto& arg : model->getArgs())
        if (arg.Name == "FilterName") {
            OUString name;
            arg.Value >>= name;
            return UnoRuntime::toQt(name);
        }
    return {};
}

} // namespace

bool isDocumentFilter(const QString& filter)
{
    // Exact, case-sensitive filter names. A filter not listed here, such as a spreadsheet's, makes
    // load refuse the file.
    static const QSet<QString> filters {
        QStringLiteral("MS Word 97"),
        QStringLiteral("MS Word 97 Vorlage"),
        QStringLiteral("MS Word 95"),
        QStringLiteral("MS Word 95 Vorlage"),
        QStringLiteral("MS WinWord 6.0"),
        QStringLiteral("MS WinWord 5"),
        QStringLiteral("MS Word 2007 XML"),
        QStringLiteral("MS Word 2007 XML Template"),
        QStringLiteral("MS Word 2007 XML VBA"),
        QStringLiteral("Office Open XML Text"),
        QStringLiteral("Office Open XML Text Template"),
        QStringLiteral("writer8"),
        QStringLiteral("writer8_template"),
        QStringLiteral("StarOffice XML (Writer)"),
        QStringLiteral("writer_StarOffice_XML_Writer_Template"),
        QStringLiteral("OpenDocument Text Flat XML"),
        QStringLiteral("Rich Text Format"),
    };
    return filters.contains(filter);
}

uno::Reference<text::XTextDocument> load(OfficeInstance& office, const OUString& url, bool readOnly)
{
    // Held by rtl::Reference so it stays alive through the load while the office also holds it.
    const rtl::Reference<Questions> questions = new Questions;
    // NEVER_EXECUTE and NO_UPDATE stop macros and link updates. AsTemplate false opens the file
    // itself rather than an untitled copy, and Hidden gives it no visible window.
    const auto args = UnoRuntime::properties({
        { "Hidden", uno::Any(true) },
        { "ReadOnly", uno::Any(readOnly) },
        { "AsTemplate", uno::Any(false) },
        { "MacroExecutionMode", uno::Any(document::MacroExecMode::NEVER_EXECUTE) },
        { "UpdateDocMode", uno::Any(document::UpdateDocMode::NO_UPDATE) },
        { "InteractionHandler", uno::Any(uno::Reference<task::XInteractionHandler>(questions.get())) },
    });
    // Set inside the office call and read after it, so the refusal is thrown outside office.call.
    const char* refused = nullptr;
    const auto model = office.call("Open", [&] {
        uno::Reference<frame::XComponentLoader> loader(office.desktop(), uno::UNO_QUERY_THROW);
        uno::Reference<lang::XComponent> component;
        try {
            // "_blank" with search flags 0 opens the file in a new frame.
            component = loader->loadComponentFromURL(url, "_blank", 0, args);
        } catch (const uno::Exception&) {
            // After a password request the exception is taken as the refusal. component stays
            // empty and the check below turns this into kPasswordProtected.
            if (!questions->askedForPassword())
                throw;
        }
        uno::Reference<text::XTextDocument> text(component, uno::UNO_QUERY);
        // The password check comes first: a file that asked for one is refused even if it did
        // load.
        if (questions->askedForPassword())
            refused = Word::kPasswordProtected;
        else if (!text.is()
            || !isDocumentFilter(filterOf(uno::Reference<frame::XModel>(text, uno::UNO_QUERY_THROW))))
            refused = Word::kNotADocument;
        // The component is closed inside the call, so a refused document does not stay open in the
        // office.
        if (refused) {
            closeQuietly(component);
            return uno::Reference<text::XTextDocument>();
        }
        // Done only after acceptance, and it changes the loaded document, not the file on disk.
        uno::Reference<document::XEmbeddedScripts> scripts(text, uno::UNO_QUERY);
        if (scripts.is()) {
            emptyLibraries(
                uno::Reference<script::XLibraryContainer>(scripts->getBasicLibraries(), uno::UNO_QUERY));
            emptyLibraries(
                uno::Reference<script::XLibraryContainer>(scripts->getDialogLibraries(), uno::UNO_QUERY));
        }
        return text;
    });
    if (refused) {
        // It read whatever the file held: the office is not trusted for the next notice.
        office.setTainted();
        // Message and reason are both the constant's text. OfficeApplication::open puts the file
        // name into the message.
        throw Word::DocumentRefused(QLatin1String(refused), QLatin1String(refused));
    }
    return model;
}

} // namespace DocumentLoad
