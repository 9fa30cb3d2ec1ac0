/*
 * Builds the text of a Lua error: the error value, then up to ten call-stack frames read through
 * the debug interface, all written into a caller's fixed char buffer. TextBuffer keeps the write
 * position and the terminating zero, cutting text at size - 1 bytes. writeErrorText writes the
 * value and passes its used count to writeCallStack, which continues in the same buffer. Each
 * frame's function is pushed while the frame is listed, so name lookup works on that top value,
 * and the loop pops it afterwards.
 */
#include "ErrorText.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace lua
{

namespace
{

/** Appends to a fixed buffer, cutting what does not fit; always terminated. */
class TextBuffer
{
public:
    // Used is the count of bytes already in the buffer, so the zero goes there; text that
    // continues another buffer's passes that buffer's used() value.
    TextBuffer(char* buffer, int size, int used) : m_buffer(buffer), m_size(size), m_used(used) { terminate(); }

    void append(const char* text, size_t length)
    {
        // One byte stays for the terminator: size 10 with 6 used leaves room for 3, so appending 5
        // bytes copies 3.
        const size_t room = size_t(m_size - 1 - m_used);
        if (length > room)
            length = room;
        std::memcpy(m_buffer + m_used, text, length);
        m_used += int(length);
        terminate();
    }

    void append(const char* text) { append(text, std::strlen(text)); }

    __attribute__((format(printf, 2, 3))) void appendFormat(const char* format, ...)
    {
        std::va_list args;
        va_start(args, format);
        std::vsnprintf(m_buffer + m_used, size_t(m_size - m_used), format, args);
        va_end(args);
        // vsnprintf cuts at the buffer's end, so the new length is measured from what landed, not
        // from its return value, which counts the uncut text.
        m_used += int(std::strlen(m_buffer + m_used));
    }

    int used() const { return m_used; }

private:
    char* m_buffer;
    int m_size;
    int m_used;

    void terminate() { m_buffer[m_used] = 0; }
};

// A chunk loaded from a file ("@scripts/gamelogic.lua") reads as Lua's own tracebacks do:
// "scripts/gamelogic.lua:65: in function 'update'", the path in full.
// A function the host called has no name in its frame: it is found by value among the
// string keys of its environment ("update" of the game's globals). The function is on top.
bool appendGlobalName(lua_State* lua, TextBuffer& out)
{
    // Needs stack room for the environment, a traversal key and its value.
    if (!lua_checkstack(lua, 4) || !lua_isfunction(lua, -1))
        return false;
    bool found = false;
    lua_getfenv(lua, -1);
    if (lua_istable(lua, -1))
    {
        lua_pushnil(lua);
        while (!found && lua_next(lua, -2))
        {
            // Stack from the top is value, key, environment, function, so -4 is the function being
            // named; only string keys count.
            if (lua_type(lua, -2) == LUA_TSTRING && lua_rawequal(lua, -1, -4))
            {
                out.appendFormat(" in function '%s'\n", lua_tostring(lua, -2));
                found = true;
                lua_pop(lua, 1);
                break;
            }
            lua_pop(lua, 1);
        }
        // A match leaves the loop before lua_next removes the key, so it is popped here; when the
        // traversal ends, lua_next has already removed it.
        if (found)
            lua_pop(lua, 1); // the key
    }
    lua_pop(lua, 1); // the environment
    return found;
}

void appendFileFrame(lua_State* lua, TextBuffer& out, const lua_Debug& ar)
{
    // Skips the '@' that marks a chunk named after its file.
    const char* file = ar.source + 1;
    if (ar.currentline > 0)
        out.appendFormat("%s:%i:", file, ar.currentline);
    else
        out.appendFormat("%s:", file);
    if (ar.name && *ar.name)
        out.appendFormat(" in function '%s'\n", ar.name);
    else if (std::strcmp(ar.what, "Lua") == 0 && appendGlobalName(lua, out))
        return;
    else if (ar.what && std::strcmp(ar.what, "main") == 0)
        out.append(" in main chunk\n");
    else
        out.appendFormat(" in function <%s:%i>\n", file, ar.linedefined);
}

} // namespace

int writeCallStack(lua_State* lua, int raiserLevel, char* buffer, int size, int used)
{
    TextBuffer out(buffer, size, used);
    int listed = 0;
    lua_Debug ar;
    // Starting at raiserLevel + 1 leaves out the raising frame: with raiserLevel 0 the listing
    // covers levels 1 to 10.
    for (int level = raiserLevel + 1; level <= raiserLevel + 10; ++level)
    {
        if (!lua_getstack(lua, level, &ar) || !lua_getinfo(lua, "Snlf", &ar))
            break;
        if (listed++ == 0)
            out.append("\nCall stack:\n");
        if (ar.source[0] == '@')
            appendFileFrame(lua, out, ar);
        else
            out.appendFormat("%s(%i)\n", ar.source, ar.currentline);
        // The 'f' option pushed the frame's function, which appendFileFrame may have used; it is
        // popped here.
        lua_pop(lua, 1); // the function
    }
    out.append(listed > 0 ? "(end)\n" : " (call stack not available)");
    return out.used();
}

void writeErrorText(lua_State* lua, int valueIndex, int raiserLevel, char* buffer, int size)
{
    TextBuffer out(buffer, size, 0);
    const int type = lua_type(lua, valueIndex);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
    {
        size_t length = 0;
        const char* text = lua_tolstring(lua, valueIndex, &length);
        out.append(text, length);
    }
    else
    {
        out.appendFormat("(error object is a %s value)", lua_typename(lua, type));
    }
    writeCallStack(lua, raiserLevel, buffer, size, out.used());
}

bool isRunningAt(lua_State* lua, int level, lua_CFunction func)
{
    lua_Debug ar;
    if (!lua_getstack(lua, level, &ar) || !lua_getinfo(lua, "f", &ar))
        return false;
    // A Lua function gives a null C pointer, so it never matches a non-null func.
    const bool running = lua_tocfunction(lua, -1) == func;
    lua_pop(lua, 1);
    return running;
}

} // lua
