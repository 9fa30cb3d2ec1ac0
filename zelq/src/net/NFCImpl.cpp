/*
 * Drives an NFC session in client mode. It takes target events from a NearFieldManager, sends this
 * adapter's address as a prefixed identifier datagram to a peer that appears, and hands received
 * datagrams or tag NDEF messages to an NFCListener with the prefix stripped. The manager and the
 * LLCP socket are Qt children of this object, and their handlers capture this, so the handlers are
 * cleared in the destructor and before a socket is replaced. startTargetDetection must succeed
 * before anything is sent or received, and m_target holds the latest detected target until it is
 * lost.
 */
#include <net/NFCImpl>

#include <net/LlcpSocket>
#include <net/NFCListener>
#include <net/NearFieldManager>
#include <net/NearFieldTarget>

#include <QCoreApplication>

#include <cctype>
#include <cstring>

namespace net
{

const char* const NFCImpl::IDENTIFIER_PREFIX = "QXLinkNFC";

namespace
{

// The length of IDENTIFIER_PREFIX; the two must change together.
const int PREFIX_LENGTH = 9;

} // namespace

NFCImpl::NFCImpl(NearFieldManager* radio)
    : m_clientMode(true), m_listener(nullptr), m_manager(radio), m_socket(nullptr), m_verbose(false),
      m_sending(false), m_target(nullptr)
{
    const QByteArray app = QCoreApplication::applicationName().toUtf8();
    // The default service name is read from the application name at construction.
    m_serviceUrn = lang::String("urn:nfc:sn:") + lang::String(app.constData(), app.size());
    m_manager->setParent(this);
    m_manager->setTargetDetectedHandler([this](NearFieldTarget* target) { targetDetected(target); });
    m_manager->setTargetLostHandler([this](NearFieldTarget* target) { targetLost(target); });
    m_manager->setTargetAccessModes(NearFieldManager::NDEF_READ_ACCESS | NearFieldManager::NDEF_WRITE_ACCESS);
}

NFCImpl::~NFCImpl()
{
    // The radio and the socket go with this object (its children); no event may reach it meanwhile.
    m_manager->setTargetDetectedHandler(nullptr);
    m_manager->setTargetLostHandler(nullptr);
    if (m_socket)
    {
        m_socket->setReadyReadHandler(nullptr);
        m_socket->setDisconnectedHandler(nullptr);
        m_socket->setErrorHandler(nullptr);
    }
}

void NFCImpl::setServiceName(const lang::String& urn)
{
    // While m_clientMode is true, as the constructor sets it, the name is left unchanged.
    if (m_clientMode)
        return;
    m_serviceUrn = urn;
}

bool NFCImpl::startTargetDetection()
{
    // A radio that cannot start leaves the current socket in place.
    if (!m_manager->startTargetDetection())
        return false;
    releaseSocket();
    m_socket = m_manager->createLlcpSocket(this);
    m_socket->setDisconnectedHandler([this]() { clientDisconnected(); });
    m_socket->setReadyReadHandler([this]() { readllcpData(); });
    m_socket->setErrorHandler([this](int error) { clientSocketError(error); });
    // A failed bind stops detection again, so detection never runs without a bound socket.
    if (!m_socket->bind(LLCP_PORT))
    {
        m_manager->stopTargetDetection();
        releaseSocket();
        return false;
    }
    return true;
}

void NFCImpl::releaseSocket()
{
    if (!m_socket)
        return;
    // Gives the port back now: the replacement binds it before this one is deleted.
    m_socket->setReadyReadHandler(nullptr);
    m_socket->setDisconnectedHandler(nullptr);
    m_socket->setErrorHandler(nullptr);
    m_socket->close();
    // deleteLater, not delete, because this can run inside the socket's own read handler when the
    // listener starts detection again.
    m_socket->deleteLater();
    m_socket = nullptr;
}

lang::String NFCImpl::formatUid(const lang::Array<uint8_t>& uid)
{
    // Each byte becomes two upper-case hex digits joined by colons, so {0x04, 0xA1} gives "04:A1".
    static const char digits[] = "0123456789ABCDEF";
    lang::String text;
    for (int i = 0; i < uid.size(); ++i)
    {
        if (i > 0)
            text.append(':');
        text.append(digits[uid[i] >> 4]);
        text.append(digits[uid[i] & 15]);
    }
    return text;
}

bool NFCImpl::sendIdentifier()
{
    if (!m_listener || !m_target || !m_socket)
        return false;
    // The adapter's address as twelve lower-case digits.
    const lang::String address = m_manager->localAddress();
    lang::String payload(IDENTIFIER_PREFIX);
    for (int i = 0; i < address.length(); ++i)
        if (address[i] != ':')
            payload.append(char(std::tolower((unsigned char)address[i])));
    // m_sending is set even if the write below fails.
    m_sending = true;
    // True only when the whole payload was written in one datagram.
    return m_socket->writeDatagram(payload.c_str(), payload.length(), m_target, LLCP_PORT) == payload.length();
}

void NFCImpl::targetDetected(NearFieldTarget* target)
{
    // The newest target replaces any earlier one, without a check.
    m_target = target;
    const bool llcp = (target->accessMethods() & NearFieldTarget::LLCP_ACCESS) != 0;
    // Only targets with LLCP access get the error handler at this point.
    if (llcp)
        target->setErrorHandler([this](int error) { targetError(error); });
    const bool peer = target->type() == NearFieldTarget::NFC_FORUM_DEVICE;
    if (m_listener && peer)
        sendIdentifier();
    // A peer's identifier arrives as a datagram.
    if (peer && llcp)
        return;
    if (m_listener)
        m_listener->tagDetected(formatUid(target->uid()));
    if (target->hasNdefMessage())
    {
        // These handlers capture this; targetLost clears them.
        target->setNdefMessageHandler([this](const lang::Array<uint8_t>& message) { ndefMessageRead(message); });
        target->setErrorHandler([this](int error) { targetError(error); });
        target->readNdefMessages();
    }
}

void NFCImpl::targetLost(NearFieldTarget* target)
{
    // Forget it as the current target too: a later send must not reach a released object.
    if (m_target == target)
        m_target = nullptr;
    // Cleared before deleteLater, so a queued NDEF read that fires first cannot reach this object.
    target->setNdefMessageHandler(nullptr);
    target->setErrorHandler(nullptr);
    target->deleteLater();
    m_sending = false;
    if (m_listener)
        m_listener->remoteLost();
}

void NFCImpl::ndefMessageRead(const lang::Array<uint8_t>& message)
{
    if (m_listener)
        deliver(message.begin(), message.size());
}

void NFCImpl::targetError(int)
{
    // Target errors ("The target is no longer within range.") are not shown.
}

void NFCImpl::remoteDisconnected()
{
    // Server mode only: there is no remote connection in client mode.
}

void NFCImpl::clientDisconnected()
{
    m_sending = false;
    if (m_socket)
        m_socket->connectToService(m_target, m_serviceUrn);
}

void NFCImpl::readllcpData()
{
    if (!m_socket)
        return;
    if (m_socket->hasPendingDatagrams())
    {
        lang::Array<uint8_t> buffer;
        // At most MAX_DATAGRAMS_PER_READ per call; m_socket is checked each time because deliver
        // may replace it.
        for (int i = 0; i < MAX_DATAGRAMS_PER_READ && m_socket && m_socket->hasPendingDatagrams(); ++i)
        {
            const int size = m_socket->pendingDatagramSize();
            if (size < 0)
                continue;
            buffer.resize(size);
            const int read = m_socket->readDatagram(buffer.begin(), size);
            if (read < 0)
                continue;
            // The listener may start detection again, which replaces the socket.
            deliver(buffer.begin(), read);
        }
        return;
    }
    // Datagram-less sockets pass on whatever readAll returns; the local socket always returns it
    // empty.
    const lang::Array<uint8_t> all = m_socket->readAll();
    if (all.size() > 0)
        deliver(all.begin(), all.size());
}

void NFCImpl::deliver(const uint8_t* data, int size)
{
    // The prefix is stripped when present, so an identifier reaches the listener as the address
    // text alone; other data passes unchanged.
    if (size >= PREFIX_LENGTH && std::memcmp(data, IDENTIFIER_PREFIX, PREFIX_LENGTH) == 0)
    {
        data += PREFIX_LENGTH;
        size -= PREFIX_LENGTH;
    }
    if (!m_listener)
        return;
    // Copied into a char array, even when size is zero, for the listener.
    lang::Array<char> bytes(size);
    if (size > 0)
        std::memcpy(bytes.begin(), data, size_t(size));
    m_listener->receiveData(bytes);
}

void NFCImpl::newllcpConnection()
{
    // Server mode only.
}

void NFCImpl::clientSocketError(int)
{
    // Socket errors are not shown.
}

} // namespace net
