#include "ScriptFileName.h"
#include <lua/LuaException>

namespace
{

/** The name as it can be shown: a NUL as "\0". */
lang::String printable(const lang::String& name)
{
    lang::String text;
    for (int i = 0; i < name.length(); ++i)
    {
        if (name.c_str()[i] == '\0')
            text += "\\0";
        else
            text += name.c_str()[i];
    }
    return text;
}

bool staysInside(const lang::String& name)
{
    const char* const s = name.c_str();
    const int n = name.length();
    if (n == 0 || s[0] == '/')
        return false;
    for (int i = 0; i < n; ++i)
    {
        if (s[i] == '\0' || s[i] == '\\')
            return false;
    }
    // ".." as a whole segment: "a/../b", "..", "x/.."; "..a" and "a..b" are plain names.
    for (int start = 0; start <= n;)
    {
        int end = start;
        while (end < n && s[end] != '/')
            ++end;
        if (end - start == 2 && s[start] == '.' && s[start + 1] == '.')
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

void checkScriptFileName(const char* method, const lang::String& name)
{
    if (!staysInside(name))
        throw lua::LuaException(
            lang::Format("{0}: \"{1}\" is not a file name inside its folder", method, printable(name)));
}
