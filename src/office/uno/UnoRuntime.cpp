#include "office/uno/UnoRuntime.h"

#include "core/StepError.h"

#include <QFile>
#include <QUrl>

#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <cstdlib>
#include <cxxabi.h>
#include <mutex>

css::uno::Reference<css::uno::XComponentContext> UnoRuntime::localContext(const QString& programFolder)
{
    static std::mutex mutex;
    static css::uno::Reference<css::uno::XComponentContext> context;
    std::lock_guard<std::mutex> lock(mutex);
    if (context.is())
        return context;
    // unorc lists the type libraries and services, partly through variables that the
    // office's fundamentalrc defines; URE_BOOTSTRAP names that file. Without it the first
    // remote call has no type descriptions to marshal with.
    const QString unorc = programFolder + QStringLiteral("/unorc");
    const QString fundamental = programFolder + QStringLiteral("/fundamentalrc");
    if (!QFile::exists(unorc) || !QFile::exists(fundamental))
        throw StepError(QStringLiteral("The office's bootstrap files are missing in %1").arg(programFolder));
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
