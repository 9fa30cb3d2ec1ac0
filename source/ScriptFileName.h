#ifndef SCRIPTFILENAME_H
#define SCRIPTFILENAME_H

#include <lang/String>

/**
 * Checks a file name that a script gives (to read or write a file of the data directory or of
 * the application data directory): it must name a file inside that folder. Refused with
 * lua::LuaException "{method}: \"{name}\" is not a file name inside its folder": an empty name,
 * a NUL (the file system would cut the name there), a '\' (paths read it as '/'), a ".."
 * segment, or an absolute path.
 *
 *   checkScriptFileName("saveLuaFile", fileName);   // throws for "../settings.lua"
 */
void checkScriptFileName(const char* method, const lang::String& name);

#endif
