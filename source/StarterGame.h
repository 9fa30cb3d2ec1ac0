#ifndef STARTERGAME_H
#define STARTERGAME_H

#include <lang/String>

/**
 * skyfowl --new DIR: copies the starter game (a small game that runs at once, its editable
 * sources and make-assets.sh) into folder, which must be new or empty. Says on standard output
 * what was made and how to go on, or on standard error why not. Returns the exit status: 0 done,
 * 1 the starter game or the folder could not be read or written, 2 the folder is not empty.
 *
 *   return writeStarterGame(options.newGame);
 */
int writeStarterGame(const lang::String& folder);

#endif
