#ifndef LUA_ERRORTEXT_H
#define LUA_ERRORTEXT_H

#include "lua.h"

namespace lua
{

/** Sizes of the message buffers: the error message with its call stack, and the call
    stack of a type-mismatch message. */
enum
{
    ERROR_TEXT_SIZE = 2000,
    CALL_STACK_TEXT_SIZE = 1000
};

/**
 * Writes the call stack below the frame that raised an error (at raiserLevel) into buffer:
 * "\nCall stack:\n" and one "source(line)\n" per level for up to ten levels (for a chunk named
 * after its file, "@path": "path:line: in function 'name'\n"), then
 * "(end)\n"; or " (call stack not available)" when no level is there. Text beyond
 * size - 1 bytes is cut. Returns the bytes written.
 */
int writeCallStack(lua_State* lua, int raiserLevel, char* buffer, int size, int used = 0);

/** The error value at index (strings and numbers as text, others described) followed by
    the call stack below raiserLevel. */
void writeErrorText(lua_State* lua, int valueIndex, int raiserLevel, char* buffer, int size);

/** Whether the function running at level is func. */
bool isRunningAt(lua_State* lua, int level, lua_CFunction func);

} // lua

#endif
