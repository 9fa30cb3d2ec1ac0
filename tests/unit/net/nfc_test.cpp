// The NFC link over the desktop's near-field simulation: real sockets in a private rendezvous
// folder, events through a real Qt event loop.
#include <net/LlcpSocket>
#include <net/LocalNearField>
#include <net/NFC>
#include <net/NFCImpl>
#include <net/NFCListener>
#include <net/NearFieldMessage>
#include <net/NearFieldRendezvous>
#include <net/NearFieldTarget>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using net::NearFieldMessage;
using net::NearFieldRendezvous;

namespace
{

// QCoreApplication is made once, on the first call, and lives until the process ends. argc and
// argv are static because the application keeps referring to them. Every NfcLink test calls this
// in SetUp before it runs Qt events.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "unit_net";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Parses an adapter address into its six bytes. A refused text is reported as a test failure.
std::vector<uint8_t> address(const char* text)
{
    uint8_t raw[6];
    EXPECT_TRUE(NearFieldRendezvous::parseAddress(text, raw)) << text;
    return std::vector<uint8_t>(raw, raw + 6);
}

// Copies the bytes one at a time into a lang::Array, the type the NFC classes take.
lang::Array<uint8_t> bytes(const std::vector<uint8_t>& v)
{
    lang::Array<uint8_t> out;
    for (uint8_t b : v)
        out.add(b);
    return out;
}

lang::Array<uint8_t> bytes(const std::string& s)
{
    return bytes(std::vector<uint8_t>(s.begin(), s.end()));
}

/** Every event of a link, as text. */
class Recorder : public net::NFCListener
{
public:
    // Events in the order the link delivered them. Tests compare the whole list, so an extra or
    // missing event fails.
    std::vector<std::string> events;

    void remoteFound() override { events.push_back("remoteFound"); }
    // A tag taken away is reported here too: the tag tests expect "lost", never "tagLost".
    void remoteLost() override { events.push_back("lost"); }
    void tagDetected(const lang::String& uid) override { events.push_back(std::string("tag ") + uid.c_str()); }
    void tagLost() override { events.push_back("tagLost"); }
    void transferResult(bool ok) override { events.push_back(ok ? "sent" : "not sent"); }
    // Both a tag's NDEF message and a datagram's payload arrive here as text after "data ".
    void receiveData(const lang::Array<char>& data) override
    {
        events.push_back("data " + std::string(data.begin(), data.end()));
    }
};

/** A game's NFC link on its own simulated radio. */
struct Game
{
    Recorder recorder;
    net::LocalNearField* radio;
    lang::Ptr<net::NFC> nfc;

    // Builds the radio on the given rendezvous folder and address, and attaches the recorder
    // before detection starts, so the first event is already recorded. Starting detection is what
    // puts this game's socket in the folder.
    Game(const std::string& dir, const char* addressText)
    {
        const std::vector<uint8_t> a = address(addressText);
        radio = new net::LocalNearField(dir.c_str(), a.data(), nullptr);
        nfc = new net::NFC(radio);
        nfc->setListener(&recorder);
        nfc->startTargetDetection();
    }
};

class NfcLink : public ::testing::Test
{
protected:
    std::string m_dir;

    // mkdtemp makes a unique private directory. m_dir is a "nfc" folder inside it that does not
    // exist yet, so the first radio creates it, as TheFolderMustBeTheUsersAlone checks.
    void SetUp() override
    {
        application();
        char pattern[] = "/tmp/nfctest-XXXXXX";
        m_dir = std::string(mkdtemp(pattern)) + "/nfc";
    }

    void TearDown() override
    {
        // Objects queued for deferred deletion are destroyed before the folder is removed. Without
        // this, a later test could run into them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::filesystem::remove_all(std::filesystem::path(m_dir).parent_path());
    }

    // Delivers a message the way the simulation does: serialized, and sent to the socket path of
    // the addressed game. ASSERT_TRUE here only returns from this helper, not from the test.
    void send(const char* to, const NearFieldMessage& m)
    {
        lang::Array<uint8_t> wire;
        ASSERT_TRUE(m.serialize(wire));
        const std::vector<uint8_t> a = address(to);
        ASSERT_TRUE(NearFieldRendezvous::send(-1, NearFieldRendezvous::socketPath(m_dir.c_str(), a.data()), wire.begin(), wire.size()));
    }

    static NearFieldMessage target(int kind, int type, const lang::Array<uint8_t>& uid, const std::string& ndef = "")
    {
        NearFieldMessage m;
        m.kind = kind;
        m.targetType = type;
        m.uid = uid;
        m.ndef = bytes(ndef);
        return m;
    }

    // The default port is the one the link listens on. A datagram for another port, such as 36, is
    // never reported.
    static NearFieldMessage datagram(const std::string& payload, int port = net::NFCImpl::LLCP_PORT)
    {
        NearFieldMessage m;
        m.kind = NearFieldMessage::DATAGRAM;
        m.port = port;
        m.payload = bytes(payload);
        return m;
    }

    /** Runs the event loop until done() or two seconds have passed. */
    static bool spinUntil(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    /** Runs the event loop for a while (for what must not happen). */
    static void spin(int ms = 100)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

} // namespace

// Each byte becomes two upper-case hex digits, joined by colons; an empty uid gives an empty
// string.
TEST(NfcText, UidsAreUpperCaseHexBytesJoinedByColons)
{
    const struct
    {
        std::vector<uint8_t> uid;
        const char* text;
    } cases[] = {
        {{0x01, 0x02, 0x03, 0x04}, "01:02:03:04"},
        {{0x04, 0xa2, 0xff}, "04:A2:FF"},
        {{0x00}, "00"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, std::string(net::NFCImpl::formatUid(bytes(c.uid)).c_str()));
}

// Exactly twelve hex digits of either case are accepted. Colons may stand between digits anywhere
// ("aabb:ccddeeff" is accepted), but not at either end. addressText gives the canonical form:
// lower case with no colons.
TEST(NfcText, AddressesAreTwelveHexDigitsWithOptionalColons)
{
    const struct
    {
        const char* text;
        const char* canonical; // null: refused
    } cases[] = {
        {"00:11:22:33:44:55", "001122334455"},
        {"AA:bb:CC:dd:EE:ff", "aabbccddeeff"},
        {"aabbccddeeff", "aabbccddeeff"},
        {"aabb:ccddeeff", "aabbccddeeff"},
        {"aabbccddeef", nullptr},
        {"aabbccddeeff0", nullptr},
        {"aabbccddeefg", nullptr},
        {":aabbccddeeff", nullptr},
        {"aabbccddeeff:", nullptr},
        {"aa bbccddeeff", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases)
    {
        uint8_t raw[6];
        const bool ok = NearFieldRendezvous::parseAddress(c.text, raw);
        EXPECT_EQ(c.canonical != nullptr, ok) << c.text;
        if (ok && c.canonical)
        {
            EXPECT_EQ(c.canonical, std::string(NearFieldRendezvous::addressText(raw).c_str()));
        }
    }
}

// Without colons the digits are read two per byte, so an odd count ("4a2ff") is refused. With
// colons, each group holds one or two digits, so "4:a2:f" gives 04:A2:0F. Empty groups,
// three-digit groups, "0x" and more than ten bytes are refused.
TEST(NfcText, TagUidsAreHexBytesWithOptionalColons)
{
    const struct
    {
        const char* text;
        const char* uid; // as the link reports it; null: refused
    } cases[] = {
        {"04a2ff", "04:A2:FF"},
        {"04:A2:FF", "04:A2:FF"},
        {"4:a2:f", "04:A2:0F"},
        {"01020304050607080910", "01:02:03:04:05:06:07:08:09:10"},
        {"0102030405060708091011", nullptr}, // eleven bytes
        {"4a2ff", nullptr},
        {"04::ff", nullptr},
        {"04:a2f", nullptr},
        {"04:", nullptr},
        {"0x04", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases)
    {
        lang::Array<uint8_t> uid;
        const bool ok = NearFieldRendezvous::parseUid(c.text, uid);
        EXPECT_EQ(c.uid != nullptr, ok) << c.text;
        if (ok && c.uid)
        {
            EXPECT_EQ(c.uid, std::string(net::NFCImpl::formatUid(uid).c_str()));
        }
    }
}

// Each message must serialize, parse back and serialize again to the same bytes.
TEST(NfcText, MessagesRoundTripAndDamagedOnesAreRefused)
{
    NearFieldMessage tag;
    tag.kind = NearFieldMessage::TARGET_IN;
    tag.targetType = NearFieldMessage::TAG;
    tag.uid = bytes(std::vector<uint8_t>{4, 0xa2, 0xff});
    tag.ndef = bytes(std::string("hello"));
    NearFieldMessage peerOut;
    peerOut.kind = NearFieldMessage::TARGET_OUT;
    peerOut.targetType = NearFieldMessage::PEER;
    peerOut.uid = bytes(address("001122334455"));
    NearFieldMessage data;
    data.kind = NearFieldMessage::DATAGRAM;
    data.port = 35;
    data.sourceAddress[5] = 9;
    data.payload = bytes(std::string("QXLinkNFCaabbccddeeff"));

    for (const NearFieldMessage* m : {&tag, &peerOut, &data})
    {
        lang::Array<uint8_t> wire;
        ASSERT_TRUE(m->serialize(wire));
        NearFieldMessage back;
        ASSERT_TRUE(NearFieldMessage::parse(wire.begin(), wire.size(), &back));
        lang::Array<uint8_t> again;
        ASSERT_TRUE(back.serialize(again));
        EXPECT_EQ(std::vector<uint8_t>(wire.begin(), wire.end()), std::vector<uint8_t>(again.begin(), again.end()));

        // Every cut short, and one byte too many.
        NearFieldMessage out;
        for (int n = 0; n < wire.size(); ++n)
        {
            // A datagram's payload runs to the end of the message, so a cut from byte 13 on still
            // parses as a shorter payload. Likewise, the added byte becomes part of the payload.
            if (m != &data || n < 13) // a datagram's payload may be any length
            {
                EXPECT_FALSE(NearFieldMessage::parse(wire.begin(), n, &out)) << "cut at " << n;
            }
        }
        wire.add(0);
        if (m != &data)
        {
            EXPECT_FALSE(NearFieldMessage::parse(wire.begin(), wire.size(), &out));
        }
    }

    lang::Array<uint8_t> wire;
    ASSERT_TRUE(tag.serialize(wire));
    const struct
    {
        int at;
        uint8_t value;
    } damage[] = {{0, 'X'}, {4, 2}, {5, 0}, {5, 9}, {6, 3}, {7, 33}, {7, 4}, {11, 0xff}, {5, 2}};
    for (const auto& d : damage)
    {
        lang::Array<uint8_t> bad = wire;
        bad[d.at] = d.value;
        NearFieldMessage out;
        EXPECT_FALSE(NearFieldMessage::parse(bad.begin(), bad.size(), &out)) << "byte " << d.at << " = " << int(d.value);
    }
    // A peer is known by a six-byte address.
    peerOut.uid.add(1);
    // The peer uid now has seven bytes, so serialize refuses it.
    EXPECT_FALSE(peerOut.serialize(wire));
}

TEST_F(NfcLink, TagsAreReportedByUidAndTheirNdefMessageAsData)
{
    // Delivers a tag with uid 04:A2:FF and NDEF "hello". The link reports the uid, then the NDEF
    // as data, and keeps the tag as its current target.
    Game game(m_dir, "001122334455");
    send("001122334455", target(NearFieldMessage::TARGET_IN, NearFieldMessage::TAG, bytes(std::vector<uint8_t>{4, 0xa2, 0xff}), "hello"));
    ASSERT_TRUE(spinUntil([&] { return game.recorder.events.size() >= 2; }));
    EXPECT_EQ((std::vector<std::string>{"tag 04:A2:FF", "data hello"}), game.recorder.events);
    EXPECT_NE(nullptr, game.nfc->impl()->currentTarget());

    // The same tag while it is still held: its taking away was lost on the way, so it goes
    // and is detected anew (else it could never be presented again).
    send("001122334455", target(NearFieldMessage::TARGET_IN, NearFieldMessage::TAG, bytes(std::vector<uint8_t>{4, 0xa2, 0xff})));
    send("001122334455", target(NearFieldMessage::TARGET_OUT, NearFieldMessage::TAG, bytes(std::vector<uint8_t>{4, 0xa2, 0xff})));
    // Of the five events, the second TARGET_IN brings "lost" and a new "tag" but no data, since
    // that message's NDEF is empty. The TARGET_OUT then brings the last "lost", and spin()
    // confirms nothing more follows.
    ASSERT_TRUE(spinUntil([&] { return game.recorder.events.size() >= 5; }));
    spin();
    EXPECT_EQ((std::vector<std::string>{"tag 04:A2:FF", "data hello", "lost", "tag 04:A2:FF", "lost"}),
              game.recorder.events);
}

TEST_F(NfcLink, TouchingDevicesExchangeTheirIdentifiersAndReportNoUid)
{
    Game a(m_dir, "00:11:22:33:44:55");
    Game b(m_dir, "AA:BB:CC:DD:EE:FF");
    // localAddress gives the address in upper case with colons, whatever form it was given in.
    EXPECT_EQ("AA:BB:CC:DD:EE:FF", std::string(b.radio->localAddress().c_str()));
    // list names the sockets present, in canonical form, in the order checked below.
    const lang::Array<lang::String> present = NearFieldRendezvous::list(m_dir.c_str());
    ASSERT_EQ(2, present.size());
    EXPECT_EQ("001122334455", std::string(present[0].c_str()));
    EXPECT_EQ("aabbccddeeff", std::string(present[1].c_str()));

    // Each side sees the other arrive as a peer. Each then receives the other's identifier as
    // data, with no tag event and no remoteFound.
    send("001122334455", target(NearFieldMessage::TARGET_IN, NearFieldMessage::PEER, bytes(address("aabbccddeeff"))));
    send("aabbccddeeff", target(NearFieldMessage::TARGET_IN, NearFieldMessage::PEER, bytes(address("001122334455"))));
    ASSERT_TRUE(spinUntil([&] { return !a.recorder.events.empty() && !b.recorder.events.empty(); }));
    spin();
    EXPECT_EQ((std::vector<std::string>{"data aabbccddeeff"}), a.recorder.events);
    EXPECT_EQ((std::vector<std::string>{"data 001122334455"}), b.recorder.events);
}

TEST_F(NfcLink, SixPendingDatagramsAreReadFiveNowAndTheSixthWithTheNext)
{
    Game game(m_dir, "001122334455");
    // Unprefixed bytes are delivered as they are; the prefix goes only from the start.
    for (const char* payload : {"QXLinkNFCid1", "id2", "QXLinkNFC", "xQXLinkNFCid4", "QXLinkNFCQXLinkNFCid5", "QXLinkNFCid6"})
        send("001122334455", datagram(payload));
    send("001122334455", datagram("QXLinkNFCother port", 36));
    ASSERT_TRUE(spinUntil([&] { return game.recorder.events.size() >= 5; }));
    spin();
    EXPECT_EQ((std::vector<std::string>{"data id1", "data id2", "data ", "data xQXLinkNFCid4", "data QXLinkNFCid5"}),
              game.recorder.events);

    // The next arrival makes the link read again, and it reports the sixth datagram before the
    // seventh.
    send("001122334455", datagram("QXLinkNFCid7"));
    ASSERT_TRUE(spinUntil([&] { return game.recorder.events.size() >= 7; }));
    EXPECT_EQ("data id6", game.recorder.events[5]);
    EXPECT_EQ("data id7", game.recorder.events[6]);
}

TEST_F(NfcLink, StartingAgainReplacesTheSocket)
{
    Game game(m_dir, "001122334455");
    net::LlcpSocket* first = game.nfc->impl()->socket();
    ASSERT_NE(nullptr, first);
    // A second start makes a new socket object. The datagram below still arrives, so the new
    // socket serves the same address.
    game.nfc->startTargetDetection();
    net::LlcpSocket* second = game.nfc->impl()->socket();
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    send("001122334455", datagram("QXLinkNFCstill heard"));
    ASSERT_TRUE(spinUntil([&] { return !game.recorder.events.empty(); }));
    EXPECT_EQ("data still heard", game.recorder.events[0]);
}

TEST_F(NfcLink, ALostTargetIsForgottenSoNothingIsSentToIt)
{
    Game a(m_dir, "001122334455");
    Game b(m_dir, "aabbccddeeff");
    // Only A is told of the touch. A sends its identifier to B at once, which is B's first event.
    send("001122334455", target(NearFieldMessage::TARGET_IN, NearFieldMessage::PEER, bytes(address("aabbccddeeff"))));
    ASSERT_TRUE(spinUntil([&] { return !b.recorder.events.empty(); }));
    ASSERT_NE(nullptr, a.nfc->impl()->currentTarget());
    EXPECT_TRUE(a.nfc->impl()->sendIdentifier());

    send("001122334455", target(NearFieldMessage::TARGET_OUT, NearFieldMessage::PEER, bytes(address("aabbccddeeff"))));
    ASSERT_TRUE(spinUntil([&] { return !a.recorder.events.empty(); }));
    EXPECT_EQ("lost", a.recorder.events[0]);
    // The lost target is deleted through the deferred-delete queue, so currentTarget is null only
    // after that queue is flushed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the target is freed
    EXPECT_EQ(nullptr, a.nfc->impl()->currentTarget());
    EXPECT_FALSE(a.nfc->impl()->sendIdentifier());
    spin();
    // B gets exactly two events, the identifier at the touch and the explicit send. The failed
    // sendIdentifier after the loss reached nothing.
    EXPECT_EQ(2u, b.recorder.events.size()); // the identifier at the touch, and the send while touching
}

TEST_F(NfcLink, AStaleSocketIsReplacedButALiveOneIsKept)
{
    // A socket file whose game was killed: bound once, never removed.
    ASSERT_EQ(0, mkdir(m_dir.c_str(), 0700));
    const std::string path = m_dir + "/001122334455";
    {
        // The socket is bound and closed but its file stays. It has no listener, so list does not
        // count it, and a new game with that address can take its place.
        const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
        close(fd);
    }
    EXPECT_EQ(0, NearFieldRendezvous::list(m_dir.c_str()).size());

    auto game = std::make_unique<Game>(m_dir, "001122334455");
    EXPECT_TRUE(game->radio->isDetecting());
    ASSERT_EQ(1, NearFieldRendezvous::list(m_dir.c_str()).size());

    // A second game with the same address stays off and leaves the first one's socket alone.
    ::testing::internal::CaptureStderr();
    // Same address as the running game: this radio does not start, and it prints why.
    Game twin(m_dir, "00:11:22:33:44:55");
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(twin.radio->isDetecting());
    EXPECT_EQ("skyfowl: NFC is off: another running game has the NFC address 001122334455\n", message);
    // Releases the twin's link. The datagram below still reaches the first game, so the twin left
    // its socket in place.
    twin.nfc = nullptr;
    send("001122334455", datagram("QXLinkNFCfirst"));
    ASSERT_TRUE(spinUntil([&] { return !game->recorder.events.empty(); }));

    // A game that ends leaves the folder.
    game.reset();
    // Destroying the game removes its socket file from the folder.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(NfcLink, TheFolderMustBeTheUsersAlone)
{
    // Made private when missing.
    {
        Game game(m_dir, "001122334455");
        EXPECT_TRUE(game.radio->isDetecting());
        struct stat st;
        ASSERT_EQ(0, stat(m_dir.c_str(), &st));
        // A folder the radio creates gets mode 0700.
        EXPECT_EQ(0700u, st.st_mode & 0777);
    }
    // One that others may write in is refused.
    chmod(m_dir.c_str(), 0773);
    ::testing::internal::CaptureStderr();
    Game game(m_dir, "001122334455");
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(game.radio->isDetecting());
    EXPECT_NE(std::string::npos, message.find("only this user can write")) << message;
    EXPECT_EQ(nullptr, game.nfc->impl()->socket());
}

TEST_F(NfcLink, TheEnvironmentNamesTheFolderAndTheAddress)
{
    // SKYFOWL_NFC_DIR names the rendezvous folder, and SKYFOWL_NFC_ADDRESS names the address.
    setenv("SKYFOWL_NFC_DIR", m_dir.c_str(), 1);
    const struct
    {
        const char* given; // null: unset
        const char* present; // the socket's name; null: NFC stays off
    } cases[] = {
        {"AA:BB:cc:dd:EE:FF", "aabbccddeeff"},
        {"001122334455", "001122334455"},
        {"00112233445", nullptr},
        {"not an address", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given);
        setenv("SKYFOWL_NFC_ADDRESS", c.given, 1);
        ::testing::internal::CaptureStderr();
        // fromEnvironment does not start detection; startTargetDetection does, and returns whether
        // NFC is on. A valid address, with or without colons, binds a socket under its canonical
        // name and prints nothing. An invalid one prints the message and stays off.
        std::unique_ptr<net::LocalNearField> radio(net::LocalNearField::fromEnvironment(nullptr));
        const bool started = radio->startTargetDetection();
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.present != nullptr, started);
        if (c.present)
        {
            EXPECT_TRUE(std::filesystem::exists(m_dir + "/" + c.present));
            EXPECT_EQ("", message);
        }
        else
        {
            EXPECT_EQ(std::string("skyfowl: NFC is off: SKYFOWL_NFC_ADDRESS '") + c.given +
                          "' is not twelve hexadecimal digits\n",
                      message);
        }
    }

    // Without one: the same made-up adapter address every time, marked as locally administered.
    unsetenv("SKYFOWL_NFC_ADDRESS");
    std::unique_ptr<net::LocalNearField> first(net::LocalNearField::fromEnvironment(nullptr));
    std::unique_ptr<net::LocalNearField> second(net::LocalNearField::fromEnvironment(nullptr));
    const std::string address = first->localAddress().c_str();
    EXPECT_EQ(address, std::string(second->localAddress().c_str()));
    // 17 characters: twelve hex digits and five colons. The low two bits of the first byte equal
    // 2, so the locally administered bit is set and the lowest bit is clear.
    ASSERT_EQ(17u, address.size());
    EXPECT_EQ(2, std::stoi(address.substr(0, 2), nullptr, 16) & 3);
    unsetenv("SKYFOWL_NFC_DIR");
}
