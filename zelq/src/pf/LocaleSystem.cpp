// The desktop's language: the system locale as Qt reads it.
#include <pf/Locale>
#include <QLocale>

namespace pf
{

lang::Array<lang::String> Locale::preferredLanguages() const
{
    const QByteArray name = QLocale::system().name().toLatin1();
    lang::Array<lang::String> codes;
    codes.add(languageCode(lang::String(name.constData(), name.size())));
    return codes;
}

} // pf
