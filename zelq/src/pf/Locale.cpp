/*
 * Maps a locale name to one of the game's language codes, from the language and, for a few
 * languages, the country.
 */
#include "PlatformImpl.h"
#include <pf/Locale>

namespace pf
{

namespace
{

struct LanguageRow
{
    const char* language;
    const char* country; // null: any
    const char* code;
};

// First matching row wins.
const LanguageRow s_languages[] = {
    {"en", nullptr, "en_EN"},
    {"fr", nullptr, "fr_FR"},
    {"it", nullptr, "it_IT"},
    {"de", nullptr, "de_DE"},
    {"es", nullptr, "es_ES"},
    {"ru", nullptr, "ru_RU"},
    {"pt", "BR", "pt_BR"},
    {"pt", nullptr, "pt_PT"},
    {"pl", nullptr, "pl_PL"},
    {"zh", "HK", "zh_TW"},
    {"zh", "TW", "zh_TW"},
    {"zh", nullptr, "zh_CN"},
    {"ar", nullptr, "ar_AR"},
    {"ja", nullptr, "ja_JA"},
};

} // namespace

Locale::Locale() : m_impl(new LocaleImpl)
{
}

Locale::~Locale()
{
}

// Keeps the first two non-empty parts split at underscores, then takes the first matching row:
// "zh_HK" gives "zh_TW", "de_DE.UTF-8" gives "de_DE" through the any-country row, and an unlisted
// language gives "unknown_unknown".
lang::String Locale::languageCode(const lang::String& localeName)
{
    lang::String parts[2];
    int found = 0;
    for (const lang::String& part : localeName.split("_"))
    {
        if (!part.empty() && found < 2)
            parts[found++] = part;
    }
    for (const LanguageRow& row : s_languages)
    {
        if (parts[0] == row.language && (!row.country || parts[1] == row.country))
            return row.code;
    }
    return "unknown_unknown";
}

} // pf
