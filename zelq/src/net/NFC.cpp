/*
 * Forwards each call to an NFCImpl built around a radio, which by default is the one
 * NearFieldManager::create makes from the environment.
 */
#include <net/NFC>

#include <net/NFCImpl>
#include <net/NearFieldManager>

namespace net
{

NFC::NFC() : NFC(NearFieldManager::create(nullptr))
{
}

NFC::NFC(NearFieldManager* radio) : m_impl(new NFCImpl(radio))
{
}

NFC::~NFC()
{
}

void NFC::setListener(NFCListener* listener)
{
    m_impl->setListener(listener);
}

void NFC::setServiceName(const lang::String& urn)
{
    m_impl->setServiceName(urn);
}

bool NFC::startTargetDetection()
{
    return m_impl->startTargetDetection();
}

} // namespace net
