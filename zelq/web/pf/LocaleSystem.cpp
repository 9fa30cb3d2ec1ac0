// The browser's language: navigator.language ("de-DE" is read as "de_DE").
#include <pf/Locale>
#include <emscripten.h>

namespace pf
{

lang::Array<lang::String> Locale::preferredLanguages() const
{
    char name[64] = {0};
    EM_ASM({
        const name = ((typeof navigator !== "undefined" && navigator.language) || "en").replace(/-/g, "_");
        stringToUTF8(name, $0, $1);
    }, name, int(sizeof(name)));
    lang::Array<lang::String> codes;
    codes.add(languageCode(name[0] ? name : "en"));
    return codes;
}

} // pf
