#ifndef APPDATADIRECTORY_H
#define APPDATADIRECTORY_H

#include <lang/String>

/** "/var/opt/velmora/" followed by the text after the last "." of the service name (the whole
    name when it has none). */
lang::String installedAppDataDirectory(const lang::String& serviceName);

/**
 * The writable directory to use: preferred, created when missing, if that works and it is
 * writable; otherwise $XDG_DATA_HOME/velmora/NAME (or ~/.local/share/velmora/NAME), created,
 * where NAME is the last component of preferred. *notice then receives one line saying so.
 */
lang::String usableAppDataDirectory(const lang::String& preferred, lang::String* notice);

#endif
