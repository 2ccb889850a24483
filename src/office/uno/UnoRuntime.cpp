#include "office/uno/UnoRuntime.h"

#include "core/StepError.h"

#include <QFile>
#include <QUrl>

#include <com/sun/star/lang/XComponent.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <mutex>

namespace {
std::mutex g_contextMutex;
// Never destroyed by a static destructor: dispose() lets it go while the runtime still works.
css::uno::Reference<css::uno::XComponentContext>* g_context = new css::uno::Reference<css::uno::XComponentContext>;
} // namespace

void UnoRuntime::dispose()
{
    css::uno::Reference<css::uno::XComponentContext> context;
    {
        std::lock_guard<std::mutex> lock(g_contextMutex);
        context = *g_context;
        g_context->clear();
    }
    css::uno::Reference<css::lang::XComponent> component(context, css::uno::UNO_QUERY);
    if (component.is()) {
        try {
            component->dispose();
        } catch (const css::uno::Exception&) {
        }
    }
}

css::uno::Reference<css::uno::XComponentContext> UnoRuntime::localContext(const QString& programFolder)
{
    std::lock_guard<std::mutex> lock(g_contextMutex);
    css::uno::Reference<css::uno::XComponentContext>& context = *g_context;
    if (context.is())
        return context;
    // unorc lists the type libraries and services, partly through variables that the
    // office's fundamentalrc defines; URE_BOOTSTRAP names that file. Without it the first
    // remote call has no type descriptions to marshal with.
    const QString unorc = programFolder + QStringLiteral("/unorc");
    const QString fundamental = programFolder + QStringLiteral("/fundamentalrc");
    if (!QFile::exists(unorc) || !QFile::exists(fundamental))
        throw StepError(QStringLiteral("The office's bootstrap files are missing in %1").arg(programFolder));
    // A bridge may write to the pipe of an office that has just ended. Under SIGPIPE's
    // default, or a crash handler's (QtTest installs one), that write ends the whole host;
    // ignored, it is a failed call like any other. The program ignores it first thing too.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    rtl::Bootstrap::set("URE_BOOTSTRAP", toUno(QStringLiteral("vnd.sun.star.pathname:") + fundamental));
    try {
        context = cppu::defaultBootstrap_InitialComponentContext(
            toUno(QUrl::fromLocalFile(unorc).toString(QUrl::FullyEncoded)));
    } catch (const css::uno::Exception& e) {
        throw StepError(QStringLiteral("The UNO runtime could not start: %1").arg(describe(e)));
    }
    return context;
}

QString UnoRuntime::describe(const css::uno::Exception& e)
{
    QString message = toQt(e.Message).trimmed();
    if (message.isEmpty()) {
        int status = 0;
        char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        message = QString::fromUtf8(status == 0 ? name : typeid(e).name())
                      .replace(QStringLiteral("::"), QStringLiteral("."));
        std::free(name);
    }
    return message;
}

css::uno::Sequence<css::beans::PropertyValue> UnoRuntime::properties(
    std::initializer_list<std::pair<const char*, css::uno::Any>> values)
{
    css::uno::Sequence<css::beans::PropertyValue> out(static_cast<sal_Int32>(values.size()));
    css::beans::PropertyValue* p = out.getArray();
    for (const auto& [name, value] : values) {
        p->Name = OUString::createFromAscii(name);
        p->Value = value;
        ++p;
    }
    return out;
}
