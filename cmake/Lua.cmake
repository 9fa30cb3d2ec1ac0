# Lua 5.1.5 compiled as C++ (errors unwind as C++ exceptions) with 32-bit float numbers.
include(${CMAKE_CURRENT_LIST_DIR}/ThirdParty.cmake)
zelq_unpack_patched(lua ${THIRD_PARTY_CACHE}/lua5.1_5.1.5.orig.tar.gz lua-5.1.5
                    ${CMAKE_SOURCE_DIR}/third_party/patches/lua-5.1.5-float.patch LUA_DIR)
set(LUA_LIB_SOURCES lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser
    lstate lstring ltable ltm lundump lvm lzio lauxlib lbaselib ldblib liolib lmathlib loslib
    ltablib lstrlib loadlib linit)
list(TRANSFORM LUA_LIB_SOURCES PREPEND ${LUA_DIR}/src/)
list(TRANSFORM LUA_LIB_SOURCES APPEND .c)
set_source_files_properties(${LUA_LIB_SOURCES} PROPERTIES LANGUAGE CXX)
add_library(lua51 STATIC ${LUA_LIB_SOURCES})
target_include_directories(lua51 SYSTEM PUBLIC ${LUA_DIR}/src)
target_compile_definitions(lua51 PRIVATE LUA_USE_POSIX)
target_compile_options(lua51 PRIVATE -w -x c++)
target_link_libraries(lua51 PUBLIC m)
