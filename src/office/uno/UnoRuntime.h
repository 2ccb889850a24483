#pragma once

// The UNO side of this process: one local component context, made from the office's
// own bootstrap file, and the conversions between Qt and UNO strings.

#include <QString>

#include <initializer_list>
#include <utility>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ustring.hxx>

using rtl::OUString;

class UnoRuntime
{
public:
    // The local context, made at the first call from the office in `programFolder`.
    // Throws StepError when it cannot be made.
    static css::uno::Reference<css::uno::XComponentContext> localContext(const QString& programFolder);
    // Disposes the local context and with it the bridges to the offices. For the exit,
    // once every office has ended.
    static void dispose();

    static OUString toUno(const QString& s)
    {
        return OUString(reinterpret_cast<const sal_Unicode*>(s.utf16()), s.size());
    }
    static QString toQt(const OUString& s)
    {
        return QString(reinterpret_cast<const QChar*>(s.getStr()), s.getLength());
    }
    // Named arguments of a call: {{"Hidden", Any(true)}, ...}.
    static css::uno::Sequence<css::beans::PropertyValue> properties(
        std::initializer_list<std::pair<const char*, css::uno::Any>> values);

    // The exception's message, or its type name when it has none.
    static QString describe(const css::uno::Exception& e);
};
