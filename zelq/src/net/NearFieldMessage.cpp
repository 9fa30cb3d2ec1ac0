/*
 * Converts a near-field message between its fields and a byte layout: magic, version and kind
 * bytes, then a body chosen by the kind. Target events carry a target type byte and a uid with a
 * one-byte length, and TARGET_IN adds an NDEF record with a two-byte length. A datagram carries a
 * port byte, the sender's adapter address and all remaining bytes as payload. parse and serialize
 * apply the same per-field limits.
 */
#include <net/NearFieldMessage>

#include <cstring>

namespace net
{

namespace
{

const char MAGIC[4] = {'Z', 'N', 'F', 'C'};

void put(lang::Array<uint8_t>& out, const uint8_t* data, int size)
{
    for (int i = 0; i < size; ++i)
        out.add(data[i]);
}

} // namespace

// Fills *out only when the whole buffer forms one valid message with no bytes left over; on false
// *out is untouched. Each step checks the bytes left (size - at) before reading.
bool NearFieldMessage::parse(const void* data, int size, NearFieldMessage* out)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || size < HEADER_SIZE || size > MAX_MESSAGE_SIZE || std::memcmp(p, MAGIC, 4) != 0 || p[4] != VERSION)
        return false;
    NearFieldMessage m;
    m.kind = p[5];
    int at = HEADER_SIZE;
    switch (m.kind)
    {
    case TARGET_IN:
    case TARGET_OUT:
    {
        if (size - at < 2)
            return false;
        m.targetType = p[at];
        const int uidSize = p[at + 1];
        at += 2;
        if ((m.targetType != TAG && m.targetType != PEER) || uidSize > MAX_UID_SIZE || size - at < uidSize)
            return false;
        // A peer is known by its adapter address.
        if (m.targetType == PEER && uidSize != ADDRESS_SIZE)
            return false;
        put(m.uid, p + at, uidSize);
        at += uidSize;
        if (m.kind == TARGET_IN)
        {
            if (size - at < 2)
                return false;
            // Big-endian length: bytes 0x01 0x2C give 300.
            const int ndefSize = (p[at] << 8) | p[at + 1];
            at += 2;
            if (ndefSize > MAX_NDEF_SIZE || size - at < ndefSize)
                return false;
            put(m.ndef, p + at, ndefSize);
            at += ndefSize;
        }
        break;
    }
    case DATAGRAM:
        if (size - at < 1 + ADDRESS_SIZE)
            return false;
        m.port = p[at];
        std::memcpy(m.sourceAddress, p + at + 1, ADDRESS_SIZE);
        at += 1 + ADDRESS_SIZE;
        // A datagram has no payload length: the payload is everything after the address, and may
        // be empty.
        put(m.payload, p + at, size - at);
        at = size;
        break;
    default:
        return false;
    }
    if (at != size)
        return false;
    *out = m;
    return true;
}

// Clears out first; on false out holds a partial encoding. A port outside 0–255 is refused rather
// than cut to a byte.
bool NearFieldMessage::serialize(lang::Array<uint8_t>& out) const
{
    out.clear();
    put(out, reinterpret_cast<const uint8_t*>(MAGIC), 4);
    out.add(uint8_t(VERSION));
    out.add(uint8_t(kind));
    switch (kind)
    {
    case TARGET_IN:
    case TARGET_OUT:
        if ((targetType != TAG && targetType != PEER) || uid.size() > MAX_UID_SIZE ||
            (targetType == PEER && uid.size() != ADDRESS_SIZE))
            return false;
        out.add(uint8_t(targetType));
        out.add(uint8_t(uid.size()));
        put(out, uid.begin(), uid.size());
        if (kind == TARGET_IN)
        {
            if (ndef.size() > MAX_NDEF_SIZE)
                return false;
            // High byte first, the order parse reads: 300 becomes 0x01 0x2C.
            out.add(uint8_t(ndef.size() >> 8));
            out.add(uint8_t(ndef.size()));
            put(out, ndef.begin(), ndef.size());
        }
        break;
    case DATAGRAM:
        // Keeps the whole datagram within MAX_MESSAGE_SIZE, so parse accepts it.
        if (port < 0 || port > 255 || payload.size() > MAX_MESSAGE_SIZE - HEADER_SIZE - 1 - ADDRESS_SIZE)
            return false;
        out.add(uint8_t(port));
        put(out, sourceAddress, ADDRESS_SIZE);
        put(out, payload.begin(), payload.size());
        break;
    default:
        return false;
    }
    return true;
}

} // namespace net
