/*
 * Chooses the game data directory. dataDirectory prefers the --data override without checking it,
 * then an existing configured folder, then an existing demo folder, else the configured path.
 * hostDataDirectory returns empty when neither folder exists.
 */
#include "QtOSInterface.h"
#include <sys/stat.h>

namespace
{

bool isDirectory(const lang::String& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

QtOSInterface::QtOSInterface()
{
}

QtOSInterface::~QtOSInterface()
{
}

lang::String QtOSInterface::hostDataDirectory(const lang::String& configured) const
{
    if (isDirectory(configured))
        return configured;
    return isDirectory(m_demoData) ? m_demoData : lang::String();
}

lang::String QtOSInterface::dataDirectory(const lang::String& configured) const
{
    if (!m_dataOverride.empty())
        return m_dataOverride;
    if (!isDirectory(configured) && isDirectory(m_demoData))
        return m_demoData;
    return configured;
}
