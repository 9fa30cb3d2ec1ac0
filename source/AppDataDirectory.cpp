/*
 * Picks the directory where the game keeps its data. installedAppDataDirectory derives a fixed
 * path from the service name. usableAppDataDirectory first tries the preferred path, creating it
 * if needed. If that is not a writable directory, it falls back to a folder under the user's data
 * home, named after the preferred path's last component. It creates that folder and writes a
 * one-line notice about the switch.
 */
#include "AppDataDirectory.h"
#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace
{

bool makeWritableDirectory(const lang::String& path)
{
    const QString dir = QString::fromUtf8(path.c_str());
    // All three checks must pass: the path is created, it is a directory, and the process may
    // write to it and enter it.
    return QDir().mkpath(dir) && QFileInfo(dir).isDir() && access(path.c_str(), W_OK | X_OK) == 0;
}

lang::String userDataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME is used only when it is an absolute path; an empty or relative value falls
    // through to HOME.
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (!home || !*home)
    {
        const passwd* pw = getpwuid(getuid());
        // An unset or empty HOME falls back to the password entry's home directory, then to /tmp.
        home = pw && pw->pw_dir ? pw->pw_dir : "/tmp";
    }
    return lang::String(home) + "/.local/share";
}

} // namespace

lang::String installedAppDataDirectory(const lang::String& serviceName)
{
    // For example, "com.velmora.skyfowl" gives "/var/opt/velmora/skyfowl", and "skyfowl" gives the
    // same.
    const int dot = serviceName.lastIndexOf('.');
    return "/var/opt/velmora/" + (dot >= 0 ? serviceName.substring(dot + 1) : serviceName);
}

lang::String usableAppDataDirectory(const lang::String& preferred, lang::String* notice)
{
    if (makeWritableDirectory(preferred))
        return preferred;

    lang::String name = preferred;
    // Trailing slashes are dropped but a lone "/" is kept. So "/srv/data/" gives name "data",
    // while "/" reaches substring(1) as empty and becomes "skyfowl".
    while (name.length() > 1 && name.endsWith("/"))
        name.erase(name.length() - 1);
    const int slash = name.lastIndexOf('/');
    if (slash >= 0)
        name = name.substring(slash + 1);
    if (name.empty())
        name = "skyfowl";
    const lang::String fallback = userDataHome() + "/velmora/" + name;
    // The fallback is returned and the notice written even when it could not be made writable;
    // only the wording of the notice differs.
    const bool ok = makeWritableDirectory(fallback);
    *notice = "skyfowl: cannot write to " + preferred + (ok ? ", keeping data in " : ", nor to ") + fallback;
    return fallback;
}
