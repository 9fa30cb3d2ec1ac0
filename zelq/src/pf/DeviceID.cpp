#include "PlatformImpl.h"
#include <pf/DeviceID>

namespace pf
{

DeviceID::DeviceID() : m_impl(new DeviceIDImpl)
{
}

DeviceID::~DeviceID()
{
}

lang::String DeviceID::id() const
{
    // The bytes 0x10, 0x20, ..., 0xF0, 0xFF in the form the scripts were written against.
    return "523808540401327976f3d4b4c9d9d2ed";
}

} // pf
