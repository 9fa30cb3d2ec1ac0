// Lua text of a table: the format of saved settings, high scores and levels.
#include <lua/LuaTable>

#include <lua/LuaState>
#include <lang/Format>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lua
{

namespace
{

// Deeper text would exceed the Lua parser's nesting limit and fail to load.
const int MAX_DEPTH = 100;

bool isReservedWord(const char* s, size_t length)
{
    static const char* const words[] = {"and", "break", "do", "else", "elseif", "end", "false", "for",
                                        "function", "if", "in", "local", "nil", "not", "or", "repeat",
                                        "return", "then", "true", "until", "while"};
    for (const char* word : words)
        if (std::strlen(word) == length && std::memcmp(word, s, length) == 0)
            return true;
    return false;
}

bool isLetter(unsigned char c)
{
    // Only ASCII letters and underscore count here, so a key with bytes above 127 is written in
    // brackets.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

/** Whether s can be written as a plain name: key = value. */
bool isName(const char* s, size_t length)
{
    // A name must start with a letter or underscore, and digits may follow: "x1" is a name, "1x"
    // is not.
    if (length == 0 || !isLetter((unsigned char)s[0]))
        return false;
    for (size_t i = 1; i < length; ++i)
        if (!isLetter((unsigned char)s[i]) && !(s[i] >= '0' && s[i] <= '9'))
            return false;
    return !isReservedWord(s, length);
}

class TableWriter
{
public:
    // out is held by reference and appended to, so it must outlive the writer.
    TableWriter(lua_State* lua, lang::String& out) : m_lua(lua), m_out(out), m_depth(0) {}

    /** Writes the entries of the table at the absolute stack index table. */
    void writeEntries(int table, int indent, bool bracketKeys)
    {
        // Checked at every level, because each nested table recurses and pushes its own key, value
        // and element slots.
        if (!lua_checkstack(m_lua, 8))
            throw LuaException("Not enough Lua stack to write a table");
        // Records the table on the current path so that isOnPath can spot a table nested inside
        // itself.
        m_path[m_depth++] = lua_topointer(m_lua, table);
        const int count = sequenceLength(table);
        // At the top level each entry is a statement on its own line that assigns through (...),
        // the chunk's first argument: a count of 2 writes (...)[1] = v1 and (...)[2] = v2.
        if (!bracketKeys)
        {
            for (int i = 1; i <= count; ++i)
            {
                blanks(indent);
                text("(...)[");
                number(float(i));
                text("] = ");
                lua_rawgeti(m_lua, table, i);
                writeValue(lua_gettop(m_lua), indent);
                lua_pop(m_lua, 1);
                text("\n");
            }
        }
        else if (count > 0)
        {
            blanks(indent);
            for (int i = 1; i <= count; ++i)
            {
                if (i > 1)
                    text(",");
                lua_rawgeti(m_lua, table, i);
                writeValue(lua_gettop(m_lua), indent);
                lua_pop(m_lua, 1);
            }
        }
        // The list still needs a comma and a line break if a keyed entry follows it.
        bool listOpen = bracketKeys && count > 0;

        lua_pushnil(m_lua);
        // lua_next visits keys in no fixed order, so keyed entries may come out in any order.
        while (lua_next(m_lua, table))
        {
            // lua_next left the key at -2 and the value at -1; absolute indexes keep them valid
            // while writeValue pushes more.
            const int key = lua_gettop(m_lua) - 1;
            if (isWritableKey(key, count))
            {
                if (listOpen)
                {
                    text(",\n");
                    listOpen = false;
                }
                blanks(indent);
                size_t length = 0;
                const char* name = lua_type(m_lua, key) == LUA_TSTRING ? lua_tolstring(m_lua, key, &length) : nullptr;
                // At the top level a string that passes isName is written bare, as in speed = 2;
                // any other key becomes (...)["my key"] at the top level or ["my key"] inside
                // braces.
                if (!bracketKeys && name && isName(name, length))
                {
                    m_out.append(name, int(length));
                }
                else
                {
                    text(bracketKeys ? "[" : "(...)[");
                    writeValue(key, indent); // a string, number or boolean
                    text("]");
                }
                text(" = ");
                writeValue(key + 1, indent);
                text(bracketKeys ? ",\n" : "\n");
            }
            // Pops the value and keeps the key on top for the next lua_next.
            lua_pop(m_lua, 1);
        }
        --m_depth;
    }

private:
    lua_State* m_lua;
    lang::String& m_out;
    // One slot per open level; writeValue stops descending at MAX_DEPTH, which keeps m_depth
    // inside the array.
    const void* m_path[MAX_DEPTH + 1];
    int m_depth;

    void text(const char* s) { m_out.append(s, int(std::strlen(s))); }
    void blanks(int n)
    {
        if (n > 0)
            m_out.append(n, ' ');
    }

    /** Keys 1..n with non-nil values: written as a list (or by index at the top). */
    int sequenceLength(int table)
    {
        // Counts raw entries from 1 up to the first nil: {1, nil, 3} gives 1, and entry 3 is then
        // written as a keyed entry.
        int n = 0;
        for (;;)
        {
            lua_rawgeti(m_lua, table, n + 1);
            const bool end = lua_isnil(m_lua, -1);
            lua_pop(m_lua, 1);
            if (end)
                return n;
            ++n;
        }
    }

    bool isWritableKey(int key, int sequenceLength)
    {
        switch (lua_type(m_lua, key))
        {
        case LUA_TSTRING:
        {
            size_t length = 0;
            const char* s = lua_tolstring(m_lua, key, &length);
            // The string key "_G" is never written; every other string key is.
            return !(length == 2 && s[0] == '_' && s[1] == 'G');
        }
        case LUA_TNUMBER:
        {
            const float k = lua_tonumber(m_lua, key);
            // Whole numbers from 1 to sequenceLength were already written as the sequence: with a
            // length of 3, the keys 2, 4 and 2.5 give false, true and true.
            return !(k >= 1 && k <= float(sequenceLength) && k == std::floor(k));
        }
        case LUA_TBOOLEAN:
            return true;
        default:
            // Keys of any other type have no text, so the entry is dropped together with its
            // value.
            return false;
        }
    }

    // Reads keys without lua_tostring, which would change a number key under lua_next.
    void writeValue(int value, int indent)
    {
        switch (lua_type(m_lua, value))
        {
        case LUA_TBOOLEAN:
            text(lua_toboolean(m_lua, value) ? "true" : "false");
            break;
        case LUA_TNUMBER:
            number(lua_tonumber(m_lua, value));
            break;
        case LUA_TSTRING:
        {
            size_t length = 0;
            const char* s = lua_tolstring(m_lua, value, &length);
            string(s, length);
            break;
        }
        // A table already on the path is written as nil rather than recursing forever; the same
        // table reached by two separate paths is written twice.
        case LUA_TTABLE:
            if (isOnPath(lua_topointer(m_lua, value)))
            {
                text("nil"); // a table inside itself has no text
                break;
            }
            if (m_depth >= MAX_DEPTH)
                throw LuaException(lang::Format("Table nested deeper than {0} levels cannot be written", int(MAX_DEPTH)));
            text("{\n");
            // Nested entries are indented 4 more and always use bracket keys, since they sit
            // inside a table constructor.
            writeEntries(value, indent + 4, true);
            text("\n");
            blanks(indent);
            text("}");
            break;
        default:
            // Functions, userdata, threads and nil have no text and become nil, so the entry
            // vanishes when the text is read back.
            text("nil");
            break;
        }
    }

    bool isOnPath(const void* table) const
    {
        for (int i = 0; i < m_depth; ++i)
            if (m_path[i] == table)
                return true;
        return false;
    }

    /** The shortest text that reads back as the same float (at most 9 digits). */
    void number(float value)
    {
        // NaN and the infinities have no numeric literal in Lua, so they are written as
        // expressions that evaluate to them.
        if (std::isnan(value))
        {
            text("0/0");
            return;
        }
        if (std::isinf(value))
        {
            text(value > 0 ? "1/0" : "-1/0");
            return;
        }
        char buffer[48];
        // Tries 6 to 9 significant digits and keeps the first text that parses back to the same
        // float: 0.1f already matches at 6 as "0.1". Nine digits always round-trip a float, so the
        // last try ends the loop with a match.
        for (int precision = 6; precision <= 9; ++precision)
        {
            std::snprintf(buffer, sizeof(buffer), "%.*g", precision, double(value));
            if (std::strtof(buffer, nullptr) == value)
                break;
        }
        // Lua text always uses '.', whatever the C library's locale says.
        const char point = *std::localeconv()->decimal_point;
        if (point != '.')
            for (char* p = buffer; *p; ++p)
                if (*p == point)
                    *p = '.';
        text(buffer);
    }

    /** Quoted like Lua's %q. */
    void string(const char* s, size_t length)
    {
        // Only the quote, backslash, newline, carriage return and NUL are escaped. A newline
        // becomes a backslash followed by a real newline, which Lua reads back as a newline.
        m_out.append('"');
        size_t run = 0; // bytes copied as they are, flushed before each escape
        for (size_t i = 0; i < length; ++i)
        {
            const char c = s[i];
            const char* escape = nullptr;
            switch (c)
            {
            case '"':
                escape = "\\\"";
                break;
            case '\\':
                escape = "\\\\";
                break;
            case '\n':
                escape = "\\\n";
                break;
            case '\r':
                escape = "\\r";
                break;
            case '\0':
                escape = "\\000";
                break;
            default:
                continue;
            }
            // Appends the unescaped bytes since the last escape in one call, then the escape
            // itself.
            m_out.append(s + run, int(i - run));
            text(escape);
            run = i + 1;
        }
        m_out.append(s + run, int(length - run));
        m_out.append('"');
    }
};

} // namespace

lang::String LuaTable::toLuaText(int indent, bool bracketKeys) const
{
    lua_State* lua = m_state->lua();
    LuaStackRestore restore(lua);
    pushSelf();
    lang::String out;
    TableWriter writer(lua, out);
    // The table is passed by absolute index because writeValue pushes values above it; the whole
    // text is built in memory before it is returned.
    writer.writeEntries(lua_gettop(lua), indent, bracketKeys);
    return out;
}

} // lua
