/*
 * Simulates an NFC radio over a local datagram socket managed by NearFieldRendezvous. Messages
 * received on it report tags or peers entering and leaving the field, or carry LLCP datagrams.
 * startTargetDetection opens the socket and, when an application event loop exists, watches it
 * with a QSocketNotifier that calls readMessages. readMessages parses a bounded batch of messages,
 * creates or drops LocalNearFieldTarget children, queues datagrams on the LocalLlcpSocket bound to
 * their port, and only afterwards signals each ready socket. Sockets hold the radio through a
 * QPointer, and targets stay in m_targets until lost or destroyed.
 */
#include <net/LocalNearField>

#include <net/LlcpSocket>
#include <net/NearFieldRendezvous>
#include <net/NearFieldTarget>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

namespace net
{

/** A tag or a peer in the field of a LocalNearField; a child of it. */
class LocalNearFieldTarget : public NearFieldTarget
{
public:
    LocalNearFieldTarget(QObject* parent, int messageType, const lang::Array<uint8_t>& uid, const lang::Array<uint8_t>& ndef)
        : NearFieldTarget(parent), m_messageType(messageType), m_uid(uid), m_ndef(ndef)
    {
    }

    int messageType() const { return m_messageType; }

    // A peer message type makes an NFC Forum device reached by LLCP. Anything else is a tag, with
    // NDEF access only when it carries an NDEF message.
    Type type() const override { return m_messageType == NearFieldMessage::PEER ? NFC_FORUM_DEVICE : TAG; }
    int accessMethods() const override
    {
        if (m_messageType == NearFieldMessage::PEER)
            return LLCP_ACCESS;
        return m_ndef.size() > 0 ? NDEF_ACCESS : 0;
    }
    lang::Array<uint8_t> uid() const override { return m_uid; }
    bool hasNdefMessage() const override { return m_ndef.size() > 0; }

    void readNdefMessages() override
    {
        // Read "from the tag" later, as a radio does; nothing arrives once the target is gone.
        QTimer::singleShot(0, this, [this]() {
            // The handler is looked up when the timer fires, so one set just after this call still
            // receives the message.
            if (m_ndefMessageRead && m_ndef.size() > 0)
                m_ndefMessageRead(m_ndef);
        });
    }

private:
    int m_messageType;
    lang::Array<uint8_t> m_uid;
    lang::Array<uint8_t> m_ndef;
};

/** Connectionless LLCP on a LocalNearField: datagrams queued by the radio until read. */
class LocalLlcpSocket : public LlcpSocket
{
public:
    // radio is held in a QPointer, so every call below becomes a refusal or a no-op once the radio
    // is destroyed.
    LocalLlcpSocket(LocalNearField* radio, QObject* parent) : LlcpSocket(parent), m_radio(radio) {}
    // Closing here removes this socket from the radio's port table, so the radio never looks up a
    // deleted socket.
    ~LocalLlcpSocket() override { close(); }

    // Fails when any socket already holds the port.
    bool bind(int port) override { return m_radio && m_radio->bindPort(this, port); }

    void close() override
    {
        if (m_radio)
            m_radio->releasePort(this);
        m_queue.clear();
    }

    bool hasPendingDatagrams() const override { return !m_queue.empty(); }
    // -1 when nothing is queued.
    int pendingDatagramSize() const override { return m_queue.empty() ? -1 : m_queue.front().size(); }

    int readDatagram(void* data, int maxSize) override
    {
        if (m_queue.empty() || maxSize < 0)
            return -1;
        const lang::Array<uint8_t>& next = m_queue.front();
        const int n = std::min(maxSize, next.size());
        if (n > 0)
            std::memcpy(data, next.begin(), size_t(n));
        m_queue.pop_front(); // the rest of a datagram read short is lost, as with UDP
        return n;
    }

    // Datagrams only: there is never stream data to return.
    lang::Array<uint8_t> readAll() override { return lang::Array<uint8_t>(); }

    int writeDatagram(const void* data, int size, NearFieldTarget* target, int port) override
    {
        return m_radio ? m_radio->sendDatagram(target, port, data, size) : -1;
    }

    void connectToService(NearFieldTarget*, const lang::String&) override
    {
        // Datagrams need no connection.
    }

    /** From the radio: false when the queue is full and the datagram is dropped. */
    bool enqueue(const lang::Array<uint8_t>& payload)
    {
        // Each socket queues at most MAX_QUEUED_DATAGRAMS; later ones are refused until some are
        // read.
        if (int(m_queue.size()) >= LocalNearField::MAX_QUEUED_DATAGRAMS)
            return false;
        m_queue.push_back(payload);
        return true;
    }

    void notifyReadyRead()
    {
        if (m_readyRead)
            m_readyRead();
    }

private:
    QPointer<LocalNearField> m_radio;
    std::deque<lang::Array<uint8_t>> m_queue;
};

LocalNearField::LocalNearField(const lang::String& dir, const uint8_t address[NearFieldMessage::ADDRESS_SIZE], QObject* parent)
    : NearFieldManager(parent), m_dir(dir), m_addressValid(address != nullptr), m_fd(-1), m_fileId(0),
      m_notifier(nullptr), m_buffer(NearFieldMessage::MAX_MESSAGE_SIZE + 1)
{
    // A null address leaves m_address zeroed and m_addressValid false, so startTargetDetection
    // never opens a socket.
    std::memset(m_address, 0, sizeof(m_address));
    if (address)
        std::memcpy(m_address, address, sizeof(m_address));
}

// A failed address lookup still yields a radio; the reason is kept in m_error and printed when
// detection is started.
LocalNearField* LocalNearField::fromEnvironment(QObject* parent)
{
    uint8_t address[NearFieldMessage::ADDRESS_SIZE];
    lang::String error;
    const bool valid = NearFieldRendezvous::localAddress(address, &error);
    LocalNearField* radio = new LocalNearField(NearFieldRendezvous::defaultDirectory(), valid ? address : nullptr, parent);
    radio->m_error = error;
    return radio;
}

LocalNearField::~LocalNearField()
{
    // Deletes the notifier before the descriptor is closed.
    stopTargetDetection();
}

void LocalNearField::setTargetAccessModes(int)
{
    // A simulated tag is read whole when it comes into the field.
}

bool LocalNearField::startTargetDetection()
{
    // Already on: returns true without opening a second socket.
    if (m_fd >= 0)
        return true;
    // With no valid address, m_fd stays -1 and the stored error is printed.
    if (m_addressValid)
        m_fd = NearFieldRendezvous::openInstanceSocket(m_dir, m_address, &m_fileId, &m_error);
    if (m_fd < 0)
    {
        std::fprintf(stderr, "skyfowl: NFC is off: %s\n", m_error.c_str());
        return false;
    }
    m_error = "";
    // Events need the application's event loop (a program without one is only present).
    if (QCoreApplication::instance())
    {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this]() { readMessages(); });
    }
    return true;
}

void LocalNearField::stopTargetDetection()
{
    if (m_fd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    // The socket path is rebuilt from the directory and address, and the m_fileId recorded at
    // opening is passed back.
    NearFieldRendezvous::closeInstanceSocket(m_fd, NearFieldRendezvous::socketPath(m_dir, m_address), m_fileId);
    m_fd = -1;
}

LlcpSocket* LocalNearField::createLlcpSocket(QObject* parent)
{
    return new LocalLlcpSocket(this, parent);
}

lang::String LocalNearField::localAddress() const
{
    if (!m_addressValid)
        return lang::String();
    // Takes pairs of upper-cased characters joined by colons, so "a1b2c3" becomes "A1:B2:C3". An
    // invalid address gives an empty string.
    const lang::String hex = NearFieldRendezvous::addressText(m_address).toUpperCase();
    lang::String text;
    for (int i = 0; i < hex.length(); i += 2)
    {
        if (i > 0)
            text.append(':');
        text.append(hex.c_str() + i, 2);
    }
    return text;
}

bool LocalNearField::bindPort(LocalLlcpSocket* socket, int port)
{
    // One socket per port: binding a taken port fails, and the table is left unchanged.
    if (socketOnPort(port))
        return false;
    m_ports.push_back(std::make_pair(port, socket));
    return true;
}

void LocalNearField::releasePort(LocalLlcpSocket* socket)
{
    // Removes every port this socket bound.
    m_ports.erase(std::remove_if(m_ports.begin(), m_ports.end(), [socket](const std::pair<int, LocalLlcpSocket*>& p) {
                      return p.second == socket;
                  }),
                  m_ports.end());
}

LocalLlcpSocket* LocalNearField::socketOnPort(int port) const
{
    for (const auto& bound : m_ports)
        if (bound.first == port)
            return bound.second;
    return nullptr;
}

int LocalNearField::sendDatagram(NearFieldTarget* target, int port, const void* data, int size)
{
    // Only to a peer still in the field: the pointer is compared, never followed, until found.
    auto it = std::find(m_targets.begin(), m_targets.end(), target);
    // Returns -1 when detection is off, when the target is unknown or not a peer, or when size is
    // negative.
    if (m_fd < 0 || it == m_targets.end() || (*it)->messageType() != NearFieldMessage::PEER || size < 0)
        return -1;
    NearFieldMessage message;
    message.kind = NearFieldMessage::DATAGRAM;
    message.port = port;
    std::memcpy(message.sourceAddress, m_address, sizeof(m_address));
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    message.payload.reserve(size);
    for (int i = 0; i < size; ++i)
        message.payload.add(bytes[i]);
    lang::Array<uint8_t> wire;
    // The peer's uid is its address, which names its socket under m_dir; a uid of any other length
    // fails.
    const lang::Array<uint8_t> peer = (*it)->uid();
    if (!message.serialize(wire) || peer.size() != NearFieldMessage::ADDRESS_SIZE)
        return -1;
    if (!NearFieldRendezvous::send(m_fd, NearFieldRendezvous::socketPath(m_dir, peer.begin()), wire.begin(), wire.size()))
        return -1;
    // Success reports the full size once the send call succeeds.
    return size;
}

void LocalNearField::readMessages()
{
    // m_readyPorts gathers the ports that got a datagram during this wake, so each socket is
    // notified once however many arrived.
    m_readyPorts.clear();
    // At most MAX_MESSAGES_PER_WAKE messages are read per call. The m_fd test stops reading if a
    // handler stopped detection.
    for (int i = 0; i < MAX_MESSAGES_PER_WAKE && m_fd >= 0; ++i)
    {
        const int n = NearFieldRendezvous::receive(m_fd, m_buffer.data(), int(m_buffer.size()));
        if (n == NearFieldRendezvous::RECEIVE_NONE)
            break;
        NearFieldMessage message;
        // Receive errors and unparsable messages are skipped; reading goes on.
        if (n < 0 || !NearFieldMessage::parse(m_buffer.data(), n, &message))
            continue;
        switch (message.kind)
        {
        case NearFieldMessage::TARGET_IN:
            targetIn(message);
            break;
        case NearFieldMessage::TARGET_OUT:
            targetOut(message);
            break;
        // Any other kind is treated as a datagram.
        default:
            datagram(message);
            break;
        }
    }
    // Handlers may close or replace sockets: each port is looked up again.
    const std::vector<int> ready = m_readyPorts;
    for (int port : ready)
        if (LocalLlcpSocket* socket = socketOnPort(port))
            socket->notifyReadyRead();
}

// Matches on both message type and uid bytes, and returns the index in m_targets or -1.
int LocalNearField::findTarget(int type, const lang::Array<uint8_t>& uid) const
{
    for (size_t i = 0; i < m_targets.size(); ++i)
    {
        const LocalNearFieldTarget* t = m_targets[i];
        const lang::Array<uint8_t> id = t->uid();
        if (t->messageType() == type && id.size() == uid.size() && std::equal(id.begin(), id.end(), uid.begin()))
            return int(i);
    }
    return -1;
}

void LocalNearField::targetIn(const NearFieldMessage& message)
{
    // Held again while still in the field: its taking away was lost (a sender gave up on a busy
    // game), so it is taken away now and detected anew, as a real reader would see it.
    if (findTarget(message.targetType, message.uid) >= 0)
    {
        NearFieldMessage out = message;
        out.kind = NearFieldMessage::TARGET_OUT;
        targetOut(out);
    }
    // The target is a Qt child of the radio, so it is deleted with the radio at the latest.
    LocalNearFieldTarget* target = new LocalNearFieldTarget(this, message.targetType, message.uid, message.ndef);
    m_targets.push_back(target);
    // Released by whoever handled its loss, or by anyone else: it is then no longer in the field.
    connect(target, &QObject::destroyed, this, [this, target]() {
        m_targets.erase(std::remove(m_targets.begin(), m_targets.end(), target), m_targets.end());
    });
    // With no handler, the target stays listed until it is lost.
    if (m_targetDetected)
        m_targetDetected(target);
}

void LocalNearField::targetOut(const NearFieldMessage& message)
{
    // An unknown target is ignored, so a repeated TARGET_OUT does nothing.
    const int i = findTarget(message.targetType, message.uid);
    if (i < 0)
        return;
    LocalNearFieldTarget* target = m_targets[size_t(i)];
    // Unlisted before the handler runs, so sendDatagram already rejects it.
    m_targets.erase(m_targets.begin() + i);
    // The lost handler takes over the target (NFCImpl releases it with deleteLater); without one,
    // it is released here.
    if (m_targetLost)
        m_targetLost(target);
    else
        target->deleteLater();
}

void LocalNearField::datagram(const NearFieldMessage& message)
{
    LocalLlcpSocket* socket = socketOnPort(message.port);
    // Datagrams for an unbound port, or for a full queue, are dropped silently.
    if (!socket || !socket->enqueue(message.payload))
        return;
    if (std::find(m_readyPorts.begin(), m_readyPorts.end(), message.port) == m_readyPorts.end())
        m_readyPorts.push_back(message.port);
}

NearFieldManager* NearFieldManager::create(QObject* parent)
{
    // Every manager made through create is this local radio.
    return LocalNearField::fromEnvironment(parent);
}

} // namespace net
