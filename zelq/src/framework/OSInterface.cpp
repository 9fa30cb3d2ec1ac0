/*
 * The default OS layer returns the configured data directory unchanged.
 */
#include <framework/OSInterface>

namespace framework
{

OSInterface::OSInterface()
{
}

OSInterface::~OSInterface()
{
}

lang::String OSInterface::dataDirectory(const lang::String& configured) const
{
    return configured;
}

} // framework
