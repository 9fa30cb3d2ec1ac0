// Near-field communication in the browser build: not available (no radio, no simulation).
#include <net/NFC>

namespace net
{

class NFCImpl : public lang::Object
{
};

NFC::NFC()
{
}

NFC::NFC(NearFieldManager*)
{
}

NFC::~NFC()
{
}

void NFC::setListener(NFCListener*)
{
}

void NFC::setServiceName(const lang::String&)
{
}

bool NFC::startTargetDetection()
{
    return false;
}

} // namespace net
