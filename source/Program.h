#ifndef PROGRAM_H
#define PROGRAM_H

#include "MainWindow.h"

/**
 * The whole program: reads the options, checks for an X display, asks the game's configureApp
 * for the service name, creates the application with its session-bus services and the window,
 * runs the event loop and shuts down in reverse order. Returns the process exit code:
 * 0 after a normal quit, a window close, SIGTERM or SIGINT, or a backup/restore notification; 1 when start-up
 * fails (one line on standard error says why) or an exception ended the frame loop; 2 for a
 * bad command line.
 *
 *   int main(int argc, char** argv) { return runProgram(argc, argv, AppHooks::game()); }
 */
int runProgram(int argc, char** argv, const AppHooks& hooks);

#endif
