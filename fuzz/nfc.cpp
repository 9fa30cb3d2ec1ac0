// libFuzzer target: the datagrams of the desktop NFC simulation (any user's program may write
// to a game's socket) and the address and UID texts the tool and the environment give.
#include <net/NearFieldMessage>
#include <net/NearFieldRendezvous>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    net::NearFieldMessage message;
    if (net::NearFieldMessage::parse(data, int(size), &message))
    {
        // What was read is written back the same.
        lang::Array<uint8_t> again;
        if (!message.serialize(again) || size_t(again.size()) != size || std::memcmp(again.begin(), data, size) != 0)
            std::abort();
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint8_t address[net::NearFieldRendezvous::ADDRESS_SIZE];
    net::NearFieldRendezvous::parseAddress(text.c_str(), address);
    lang::Array<uint8_t> uid;
    net::NearFieldRendezvous::parseUid(text.c_str(), uid);
    return 0;
}
