/*
 * Wraps a Lua interpreter for native code: loads chunks from streams or buffers, runs them in an
 * environment table, and turns Lua errors into LuaException. The main state owns the interpreter;
 * child states are threads anchored in the registry, and borrowed states lend a LuaState to a
 * script-made coroutine for one native call. The registry maps each lua_State pointer to its
 * LuaState and a private key to the main state. Protected calls use messageHandler, which appends
 * the call stack. A native exception thrown inside a call is kept on the main state with its
 * message, travels through Lua as that string, and is rethrown by rethrowPending when the string
 * comes back.
 */
#include <lua/LuaState>

#include "ErrorText.h"

#include <io/InputStream>
#include <lang/Format>

#include "lauxlib.h"
#include "lualib.h"

#include <cstdio>
#include <cstring>

namespace lua
{

namespace
{

// Registry key of the main state, for code that runs in coroutines the scripts made.
char s_mainStateKey;

// Lua error values are thrown with the text as an argument: a script message containing
// '{' or '\' must reach native code unchanged.
[[noreturn]] void throwText(const char* text)
{
    throw LuaException(lang::Format("{0}", text));
}

} // namespace

// State of the chunk readers of lua_load: a stream or a memory buffer.
struct LuaState::ChunkReader
{
    // Size of one read from a stream; lua_load receives the chunk in pieces of at most this many
    // bytes.
    enum { CHUNK = 2048 };

    io::InputStream* in = nullptr;
    int left = 0; // stream bytes still to deliver; negative: up to the end of the stream
    const char* data = nullptr;
    size_t size = 0;
    std::exception_ptr error;
    char buffer[CHUNK];
};

LuaState::LuaState() :
    m_lua(luaL_newstate()), m_threadRef(MAIN_STATE), m_main(this), m_handlerRef(LUA_NOREF)
{
    if (!m_lua)
        throw LuaException("Failed to initialized Lua interpreter");
    // Errors raised outside any protected call reach handleError, which throws instead of
    // returning.
    lua_atpanic(m_lua, handleError);
    try
    {
        static const luaL_Reg libraries[] = {
            {"", luaopen_base},
            {LUA_LOADLIBNAME, luaopen_package},
            {LUA_TABLIBNAME, luaopen_table},
            {LUA_IOLIBNAME, luaopen_io},
            {LUA_OSLIBNAME, luaopen_os},
            {LUA_STRLIBNAME, luaopen_string},
            {LUA_MATHLIBNAME, luaopen_math},
        };
        // Each library is opened by calling its open function with its name as the argument,
        // inside the interpreter so failures are Lua errors caught by the panic handler.
        for (const luaL_Reg& library : libraries)
        {
            lua_pushcfunction(m_lua, library.func);
            lua_pushstring(m_lua, library.name);
            lua_call(m_lua, 1, 0);
        }
        lua_settop(m_lua, 0);

        // Replaces the global error with errorFunction, whose message already carries the call
        // stack.
        lua_pushlightuserdata(m_lua, this);
        lua_pushcclosure(m_lua, errorFunction, 1);
        lua_setfield(m_lua, LUA_GLOBALSINDEX, "error");

        lua_pushcfunction(m_lua, messageHandler);
        m_handlerRef = luaL_ref(m_lua, LUA_REGISTRYINDEX);

        // Maps the address of s_mainStateKey to this state, so any coroutine of the interpreter
        // can find the main state.
        lua_pushlightuserdata(m_lua, &s_mainStateKey);
        lua_pushlightuserdata(m_lua, this);
        lua_rawset(m_lua, LUA_REGISTRYINDEX);
        registerSelf();

        lua_pushvalue(m_lua, LUA_GLOBALSINDEX);
        m_globals.takeTop(this);
    }
    catch (...)
    {
        // The interpreter is closed here, so m_globals must not refer to a registry entry any more
        // when it is destroyed.
        m_globals.m_ref = LuaTable::NO_TABLE;
        lua_close(m_lua);
        throw;
    }
}

LuaState::LuaState(LuaState* parent) :
    m_lua(nullptr), m_threadRef(MAIN_STATE), m_main(parent->m_main), m_handlerRef(parent->m_handlerRef)
{
    lua_State* owner = parent->m_lua;
    // lua_newthread leaves the thread on the owner's stack; luaL_ref pops it and keeps it
    // referenced from the registry, so the collector does not free it while this state lives.
    m_lua = lua_newthread(owner);
    m_threadRef = luaL_ref(owner, LUA_REGISTRYINDEX);
    registerSelf();
    lua_pushvalue(m_lua, LUA_GLOBALSINDEX);
    m_globals.takeTop(this);
}

LuaState::LuaState(lua_State* lua, LuaState* main) :
    m_lua(lua), m_threadRef(BORROWED_STATE), m_main(main), m_handlerRef(main->m_handlerRef)
{
    // No registerSelf: the coroutine keeps no registry entry, so the destructor leaves the
    // registry alone.
    lua_pushvalue(m_lua, LUA_GLOBALSINDEX);
    m_globals.takeTop(this);
}

LuaState::~LuaState()
{
    m_globals.release();
    // The main state closes the interpreter; a child removes its pointer entry and its registry
    // reference; a borrowed state only releases its globals.
    if (m_threadRef == MAIN_STATE)
    {
        lua_close(m_lua);
    }
    else if (m_threadRef != BORROWED_STATE)
    {
        lua_State* owner = m_main->m_lua;
        lua_pushlightuserdata(owner, m_lua);
        lua_pushnil(owner);
        lua_rawset(owner, LUA_REGISTRYINDEX);
        luaL_unref(owner, LUA_REGISTRYINDEX, m_threadRef);
    }
}

void LuaState::registerSelf()
{
    lua_pushlightuserdata(m_lua, m_lua);
    lua_pushlightuserdata(m_lua, this);
    lua_rawset(m_lua, LUA_REGISTRYINDEX);
}

LuaState* LuaState::getState(lua_State* lua)
{
    lua_pushlightuserdata(lua, lua);
    lua_rawget(lua, LUA_REGISTRYINDEX);
    LuaState* state = static_cast<LuaState*>(lua_touserdata(lua, -1));
    lua_pop(lua, 1);
    return state;
}

LuaState* LuaState::mainState(lua_State* lua)
{
    lua_pushlightuserdata(lua, &s_mainStateKey);
    lua_rawget(lua, LUA_REGISTRYINDEX);
    LuaState* state = static_cast<LuaState*>(lua_touserdata(lua, -1));
    lua_pop(lua, 1);
    return state;
}

// ---- chunks ----

const char* LuaState::loadFile(lua_State*, void* data, size_t* size)
{
    ChunkReader& reader = *static_cast<ChunkReader*>(data);
    *size = 0;
    if (reader.left == 0 || reader.error)
        return nullptr;
    // The reader runs inside the interpreter's protected parser, which would swallow an
    // exception: keep it and rethrow it once lua_load returns.
    try
    {
        // Reads at most CHUNK bytes, or fewer when the remaining count is smaller: 5000 left gives
        // reads of 2048, 2048 and 904, after which left is 0 and the next call ends the chunk.
        const int want = reader.left > 0 && reader.left < int(ChunkReader::CHUNK) ? reader.left : int(ChunkReader::CHUNK);
        const int got = reader.in->read(reader.buffer, want);
        // End of stream or a failed read ends the chunk; lua_load then compiles what arrived.
        if (got <= 0)
            return nullptr;
        if (reader.left > 0)
            reader.left -= got;
        *size = size_t(got);
        return reader.buffer;
    }
    catch (...)
    {
        reader.error = std::current_exception();
        return nullptr;
    }
}

const char* LuaState::loadBuffer(lua_State*, void* data, size_t* size)
{
    ChunkReader& reader = *static_cast<ChunkReader*>(data);
    *size = reader.size;
    reader.size = 0;
    return *size > 0 ? reader.data : nullptr;
}

void LuaState::compile(const char* (*reader)(lua_State*, void*, size_t*), ChunkReader& data, const lang::String& chunkName)
{
    // lua_load leaves either the compiled function or an error message on top.
    const int status = lua_load(m_lua, reader, &data, chunkName.c_str());
    if (data.error)
    {
        // A reader exception outranks the load status; the value lua_load left is popped before it
        // goes on.
        lua_pop(m_lua, 1);
        std::rethrow_exception(data.error);
    }
    if (status != 0)
    {
        const lang::String message(lua_tostring(m_lua, -1) ? lua_tostring(m_lua, -1) : "");
        lua_pop(m_lua, 1);
        throw LuaException(lang::Format("Error while compiling Lua: {0}", message));
    }
}

void LuaState::loadChunk(io::InputStream& in, int size, const lang::String& chunkName)
{
    ChunkReader reader;
    reader.in = &in;
    reader.left = size < 0 ? -1 : size;
    compile(loadFile, reader, chunkName);
}

void LuaState::run(LuaTable* environment)
{
    // With an environment the chunk sees only that table's keys as globals; without one it runs
    // with the globals it was loaded with.
    if (environment && !environment->isEmptyHandle())
    {
        pushTable(*environment);
        lua_setfenv(m_lua, -2);
        // The table is also the chunk's argument, so text can reach keys that are not names.
        pushTable(*environment);
        call(1, 0);
    }
    else
    {
        call(0, 0);
    }
}

void LuaState::doStream(io::InputStream& in, int size, const lang::String& chunkName, LuaTable* environment)
{
    LuaStackRestore restore(m_lua);
    loadChunk(in, size, chunkName);
    run(environment);
}

void LuaState::doBuffer(const char* data, int size, const lang::String& chunkName, LuaTable* environment)
{
    LuaStackRestore restore(m_lua);
    ChunkReader reader;
    reader.data = data;
    reader.size = size > 0 ? size_t(size) : 0;
    compile(loadBuffer, reader, chunkName);
    run(environment);
}

// ---- calls ----

void LuaState::call(int nargs, int nresults)
{
    lua_State* lua = m_lua;
    // The function sits below its nargs arguments: with top 3 and one argument it is at 2, the
    // handler is inserted there, and the function moves to 3.
    const int function = lua_gettop(lua) - nargs;
    lua_rawgeti(lua, LUA_REGISTRYINDEX, m_handlerRef);
    lua_insert(lua, function);
    const int status = lua_pcall(lua, nargs, nresults, function);
    // Removes the handler so only results or the error value stay above the caller's values.
    lua_remove(lua, function);
    if (status != 0)
        throwCallError(status);
}

int LuaState::resume(int nargs)
{
    const int status = lua_resume(m_lua, nargs);
    // lua_resume returns 0 when the coroutine finished and LUA_YIELD when it yielded; both are
    // below LUA_ERRRUN and are passed back.
    if (status < LUA_ERRRUN)
        return status;
    rethrowPending(m_lua, -1);
    // The coroutine's frames are still there: list them as a handler would.
    char text[ERROR_TEXT_SIZE];
    // A string raised by errorFunction, still at level 0, already has its call stack; other values
    // get one listed from the coroutine's frames.
    if (lua_type(m_lua, -1) == LUA_TSTRING && isRunningAt(m_lua, 0, errorFunction))
        std::snprintf(text, sizeof(text), "%s", lua_tostring(m_lua, -1));
    else
        writeErrorText(m_lua, -1, 0, text, sizeof(text));
    lua_pop(m_lua, 1);
    throwText(text);
}

void LuaState::throwCallError(int status)
{
    lua_State* lua = m_lua;
    rethrowPending(lua, -1);
    char text[ERROR_TEXT_SIZE];
    const int type = lua_type(lua, -1);
    // For run, memory, handler and syntax errors the error value is the message; messageHandler
    // has already added the call stack to runtime errors. Any other status gets a fixed text.
    if (status != LUA_ERRRUN && status != LUA_ERRMEM && status != LUA_ERRERR && status != LUA_ERRSYNTAX)
        std::snprintf(text, sizeof(text), "%s", "Native exception unwound through Lua");
    else if (type == LUA_TSTRING || type == LUA_TNUMBER)
        std::snprintf(text, sizeof(text), "%s", lua_tostring(lua, -1));
    else
        std::snprintf(text, sizeof(text), "(error object is a %s value)", lua_typename(lua, type));
    lua_pop(lua, 1);
    throwText(text);
}

// ---- errors ----

int LuaState::messageHandler(lua_State* lua)
{
    // Messages already complete: a kept native exception's, and "error"'s own.
    LuaState* main = mainState(lua);
    // Index 1 is the error value; a kept exception's message goes back unchanged, so
    // rethrowPending can still match it.
    if (main && main->isPending(lua, 1))
        return 1;
    if (lua_type(lua, 1) == LUA_TSTRING && isRunningAt(lua, 1, errorFunction))
        return 1;
    // A runtime error happened in the script function at level 1: it heads the stack. An
    // error raised by a native function (level 1) is listed from its caller on.
    lua_Debug ar;
    // Level 0 is this handler; level 1 is the function that raised the error, 'C' in what marking
    // a native one.
    const bool scriptRaised = lua_getstack(lua, 1, &ar) && lua_getinfo(lua, "S", &ar) && ar.what[0] != 'C';
    char text[ERROR_TEXT_SIZE];
    writeErrorText(lua, 1, scriptRaised ? 0 : 1, text, sizeof(text));
    lua_pushstring(lua, text);
    return 1;
}

int LuaState::errorFunction(lua_State* lua)
{
    // A Lua error, not a C++ exception: scripts' pcall catches it, native callers get it
    // through their protected call.
    const int type = lua_type(lua, 1);
    // Strings and numbers become the message with the call stack listed from the caller; any other
    // value is raised unchanged. Only the first argument is used.
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
    {
        char text[ERROR_TEXT_SIZE];
        writeErrorText(lua, 1, 0, text, sizeof(text));
        lua_settop(lua, 0);
        lua_pushstring(lua, text);
    }
    else
    {
        lua_settop(lua, 1);
    }
    return lua_error(lua);
}

int LuaState::handleError(lua_State* lua)
{
    LuaState* main = mainState(lua);
    // Unprotected errors may also carry a kept native exception, which is rethrown instead of the
    // text.
    if (main)
        main->rethrowPending(lua, -1);
    char text[ERROR_TEXT_SIZE];
    // The error value is on top; the stack is listed as if from a raising frame at level 0.
    writeErrorText(lua, -1, 0, text, sizeof(text));
    lua_pop(lua, 1);
    throwText(text);
}

bool LuaState::isPending(lua_State* lua, int index) const
{
    if (!m_pending || lua_type(lua, index) != LUA_TSTRING)
        return false;
    size_t length = 0;
    const char* text = lua_tolstring(lua, index, &length);
    // A string matches only with the same length and bytes as the kept message.
    return int(length) == m_pendingMessage.length() && std::memcmp(text, m_pendingMessage.c_str(), length) == 0;
}

void LuaState::rethrowPending(lua_State* lua, int index)
{
    // The error value is on top; it is popped before the kept exception goes on.
    LuaState* main = m_main;
    if (!main->isPending(lua, index))
        return;
    std::exception_ptr pending = main->m_pending;
    // Cleared before the rethrow, so the same message later is not taken for this exception again.
    main->m_pending = nullptr;
    main->m_pendingMessage = lang::String();
    lua_pop(lua, 1);
    std::rethrow_exception(pending);
}

void LuaState::keep(std::exception_ptr e, const char* message, size_t length)
{
    // Always stored on the main state, so threads and borrowed states share one pending slot.
    m_main->m_pending = e;
    m_main->m_pendingMessage.assign(message, int(length));
}

void LuaState::keepException(lua_State* lua, const lang::Throwable& e)
{
    const lang::String message = e.getMessage();
    if (LuaState* main = mainState(lua))
        main->keep(std::current_exception(), message.c_str(), size_t(message.length()));
    // The message pushed here becomes the Lua error value that dispatchStateMethod raises.
    lua_pushlstring(lua, message.c_str(), size_t(message.length()));
}

void LuaState::keepException(lua_State* lua, const std::exception& e)
{
    const char* message = e.what();
    if (LuaState* main = mainState(lua))
        main->keep(std::current_exception(), message, std::strlen(message));
    lua_pushstring(lua, message);
}

int LuaState::dispatchStateMethod(lua_State* lua, int (*invoke)(lua_State*, LuaState*))
{
    // Threads made through LuaState are registered and found here; script-made coroutines are not.
    LuaState* state = getState(lua);
    if (state)
    {
        try
        {
            return invoke(lua, state);
        }
        catch (const lang::Throwable& e)
        {
            keepException(lua, e);
        }
        catch (const std::exception& e)
        {
            keepException(lua, e);
        }
        // lua_error never returns; the message pushed by keepException is the error value.
        return lua_error(lua);
    }

    // A coroutine made by the scripts has no state of its own: lend it one for the call.
    LuaState* main = mainState(lua);
    if (!main)
        return luaL_error(lua, "no Lua state is registered for this interpreter");
    int results = 0;
    bool failed = false;
    {
        // The borrowed state lives only in this block, so it is destroyed before lua_error, which
        // does not return, is called.
        LuaState borrowed(lua, main);
        try
        {
            results = invoke(lua, &borrowed);
        }
        catch (const lang::Throwable& e)
        {
            keepException(lua, e);
            failed = true;
        }
        catch (const std::exception& e)
        {
            keepException(lua, e);
            failed = true;
        }
    }
    return failed ? lua_error(lua) : results;
}

// ---- type-verifying accessors ----

const char* LuaState::typeName(int type)
{
    static const char* const names[] = {"NIL", "BOOLEAN", "LIGHTUSERDATA", "NUMBER", "STRING",
                                        "TABLE", "FUNCTION", "USERDATA", "THREAD"};
    // Indexed by the LUA_T type codes 0 to 8; LUA_TNONE and any other value give "INVALID".
    return type >= 0 && type < int(sizeof(names) / sizeof(names[0])) ? names[type] : "INVALID";
}

void LuaState::throwTypeMismatch(lua_State* lua, int index, int expectedType)
{
    int found = lua_type(lua, index);
    if (found == LUA_TNONE)
        found = LUA_TNIL; // a missing argument is nil to Lua
    char callStack[CALL_STACK_TEXT_SIZE];
    // Level 0 is the function running now, so the listing starts at its caller.
    writeCallStack(lua, 0, callStack, sizeof(callStack));
    throw LuaException(lang::Format("Excepted type {0} at stack position {1} but found {2}{3}",
                                    typeName(expectedType), index, typeName(found), callStack));
}

float LuaState::toNumber(int index)
{
    if (lua_type(m_lua, index) != LUA_TNUMBER)
        throwTypeMismatch(m_lua, index, LUA_TNUMBER);
    // Converts the Lua number to float.
    return lua_tonumber(m_lua, index);
}

bool LuaState::toBoolean(int index)
{
    if (lua_type(m_lua, index) != LUA_TBOOLEAN)
        throwTypeMismatch(m_lua, index, LUA_TBOOLEAN);
    return lua_toboolean(m_lua, index) != 0;
}

const char* LuaState::toString(int index)
{
    if (lua_type(m_lua, index) != LUA_TSTRING)
        throwTypeMismatch(m_lua, index, LUA_TSTRING);
    return lua_tostring(m_lua, index);
}

void* LuaState::toUserData(int index)
{
    if (lua_type(m_lua, index) != LUA_TUSERDATA)
        throwTypeMismatch(m_lua, index, LUA_TUSERDATA);
    return lua_touserdata(m_lua, index);
}

void* LuaState::toLightUserData(int index)
{
    if (lua_type(m_lua, index) != LUA_TLIGHTUSERDATA)
        throwTypeMismatch(m_lua, index, LUA_TLIGHTUSERDATA);
    return lua_touserdata(m_lua, index);
}

lua_CFunction LuaState::toCFunction(int index)
{
    if (!lua_iscfunction(m_lua, index))
    {
        const int found = lua_type(m_lua, index);
        throw LuaException(lang::Format("Excepted type C-function at stack position {0} but found {1}", index,
                                        typeName(found == LUA_TNONE ? LUA_TNIL : found)));
    }
    return lua_tocfunction(m_lua, index);
}

void LuaState::rawGet(int index)
{
    if (!lua_istable(m_lua, index))
        throwTypeMismatch(m_lua, index, LUA_TTABLE);
    lua_rawget(m_lua, index);
}

void LuaState::rawSet(int index)
{
    if (!lua_istable(m_lua, index))
        throwTypeMismatch(m_lua, index, LUA_TTABLE);
    lua_rawset(m_lua, index);
}

void LuaState::rawGetI(int index, int n)
{
    if (!lua_istable(m_lua, index))
        throwTypeMismatch(m_lua, index, LUA_TTABLE);
    lua_rawgeti(m_lua, index, n);
}

void LuaState::rawSetI(int index, int n)
{
    if (!lua_istable(m_lua, index))
        throwTypeMismatch(m_lua, index, LUA_TTABLE);
    lua_rawseti(m_lua, index, n);
}

void LuaState::setEnvironment(int index)
{
    if (!lua_isfunction(m_lua, index))
        throwTypeMismatch(m_lua, index, LUA_TFUNCTION);
    // The table to set is expected on top, the function at index.
    if (!lua_istable(m_lua, -1))
        throwTypeMismatch(m_lua, -1, LUA_TTABLE);
    lua_setfenv(m_lua, index);
}

void LuaState::pushTable(const LuaTable& table)
{
    // An empty handle pushes nil, so pushTable always adds exactly one value.
    if (table.isEmptyHandle())
        lua_pushnil(m_lua);
    else
        lua_rawgeti(m_lua, LUA_REGISTRYINDEX, table.getRef());
}

} // lua
