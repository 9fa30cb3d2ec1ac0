// zelq-nfc: the hand that holds tags and devices to running games. On a desktop the games'
// NFC is simulated through a rendezvous folder in which each game with NFC on has a socket
// named by its adapter address; this tool lists them, presents tags to them and makes two of
// them touch.
#include <net/NearFieldMessage>
#include <net/NearFieldRendezvous>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using net::NearFieldMessage;
using net::NearFieldRendezvous;

namespace
{

// Printed only for --help or -h, which main honours wherever it appears on the command line, even
// after other arguments.
const char* const USAGE =
    "Usage: zelq-nfc COMMAND [--dir DIR]\n"
    "Presents NFC tags to running games and makes them touch (the desktop's NFC simulation).\n"
    "\n"
    "Commands:\n"
    "  list                         print the address of each game with NFC on, one per line\n"
    "  tag UID [--to ADDRESS] [--ndef FILE]\n"
    "                               hold a tag with that UID (hex bytes, colons optional) to the\n"
    "                               game at ADDRESS (default: every game), with the NDEF message\n"
    "                               in FILE, then take it away\n"
    "  touch ADDRESS_A ADDRESS_B    make two games touch: they exchange their identifiers\n"
    "  send ADDRESS TEXT... [--from ADDRESS]\n"
    "                               send each TEXT as one LLCP datagram to port 35 of the game\n"
    "                               at ADDRESS, as the device at --from (default 000000000000)\n"
    "\n"
    "  --dir DIR   the rendezvous folder (default: $SKYFOWL_NFC_DIR, else\n"
    "              $XDG_RUNTIME_DIR/skyfowl-nfc, else ~/.cache/skyfowl-nfc); it must be\n"
    "              yours and writable only by you, as the games require\n"
    "Addresses are twelve hexadecimal digits, colons allowed. A game's own address is set with\n"
    "SKYFOWL_NFC_ADDRESS when it starts. A game too busy to read is waited for up to 5 s.\n"
    "Exit status: 0 done, 1 a game is not there, did not take a message in time, the folder\n"
    "is not safe or a file cannot be read, 2 bad command line.\n"
    "The game's script API reference: /usr/share/doc/skyfowl/api.md (docs/api.md in the\n"
    "source tree).\n";

// How long a tag or a device is held to a game.
const std::chrono::milliseconds HOLD(200);

// How long a message waits for a game too busy to read its socket: a lost taking away would
// leave the tag in the game's field for good.
const int SEND_WAIT_MS = 5000;

// The one LLCP port that every datagram from send goes to.
const int LLCP_PORT = 35;

// Prints the reason with a pointer to --help and returns 2, so each bad command line in main is a
// single return of this call.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "zelq-nfc: %s (see --help)\n", message.c_str());
    return 2;
}

// Holds the settings shared by every command. dir is the rendezvous folder: it starts as the
// default and is replaced by --dir.
struct Context
{
    lang::String dir;
};

// Serializes the message and delivers it to the socket of the game at address, waiting up to
// SEND_WAIT_MS for a busy game. A message that fails to serialize is never sent and counts as not
// taken. The parse result goes unchecked because every caller here passes an address that came
// from presentGame or NearFieldRendezvous::list.
bool sendMessage(const Context& c, const lang::String& address, const NearFieldMessage& message)
{
    lang::Array<uint8_t> bytes;
    uint8_t raw[NearFieldMessage::ADDRESS_SIZE];
    NearFieldRendezvous::parseAddress(address.c_str(), raw);
    return message.serialize(bytes) && NearFieldRendezvous::send(-1, NearFieldRendezvous::socketPath(c.dir, raw),
                                                                 bytes.begin(), bytes.size(), SEND_WAIT_MS);
}

/** The address of a present game in its canonical text, or an empty text after saying why. */
lang::String presentGame(const Context& c, const std::string& text)
{
    uint8_t address[NearFieldMessage::ADDRESS_SIZE];
    // A text that does not parse returns empty without a message. main has already checked the
    // form of every address it passes here.
    if (!NearFieldRendezvous::parseAddress(text.c_str(), address))
        return lang::String();
    if (!NearFieldRendezvous::isPresent(NearFieldRendezvous::socketPath(c.dir, address)))
    {
        std::fprintf(stderr, "zelq-nfc: no game with NFC on has the address %s in %s\n",
                     NearFieldRendezvous::addressText(address).c_str(), c.dir.c_str());
        return lang::String();
    }
    // Returning the canonical text lets touch compare two spellings of one address:
    // "00:11:22:33:44:55" and "001122334455" come back equal.
    return NearFieldRendezvous::addressText(address);
}

// Appends the file's bytes to out and prints the reason for any failure.
bool readFile(const std::string& path, lang::Array<uint8_t>& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
    {
        std::fprintf(stderr, "zelq-nfc: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    uint8_t buffer[4096];
    size_t n;
    // The size is checked before each 4096-byte chunk is added, so reading stops soon after
    // passing MAX_NDEF_SIZE instead of taking in a large file whole. out can end up to one chunk
    // past the limit.
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0 && out.size() <= NearFieldMessage::MAX_NDEF_SIZE)
        for (size_t i = 0; i < n; ++i)
            out.add(buffer[i]);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
    {
        std::fprintf(stderr, "zelq-nfc: cannot read %s\n", path.c_str());
        return false;
    }
    // Anything over the limit, even by one byte, is refused here, since the loop above may stop
    // with up to a chunk too many.
    if (out.size() > NearFieldMessage::MAX_NDEF_SIZE)
    {
        std::fprintf(stderr, "zelq-nfc: %s: an NDEF message holds at most %d bytes\n", path.c_str(),
                     int(NearFieldMessage::MAX_NDEF_SIZE));
        return false;
    }
    return true;
}

// Prints each present game's address. An empty folder prints nothing and still succeeds.
int list(const Context& c)
{
    const lang::Array<lang::String> games = NearFieldRendezvous::list(c.dir);
    for (const lang::String& game : games)
        std::printf("%s\n", game.c_str());
    return 0;
}

// Presents the tag to every target game first, waits HOLD, then takes it away, so all the games
// hold it at the same time.
int tag(const Context& c, const lang::Array<uint8_t>& uid, const std::string& to, const std::string& ndefFile)
{
    NearFieldMessage in;
    in.kind = NearFieldMessage::TARGET_IN;
    in.targetType = NearFieldMessage::TAG;
    in.uid = uid;
    // The NDEF file is read before any game is looked up, so a bad file sends nothing.
    if (!ndefFile.empty() && !readFile(ndefFile, in.ndef))
        return 1;
    lang::Array<lang::String> games;
    if (!to.empty())
    {
        const lang::String game = presentGame(c, to);
        if (game.empty())
            return 1;
        games.add(game);
    }
    else
    {
        games = NearFieldRendezvous::list(c.dir);
        if (games.size() == 0)
        {
            std::fprintf(stderr, "zelq-nfc: no game with NFC on in %s\n", c.dir.c_str());
            return 1;
        }
    }
    // The taking away is the same message with only its kind changed, so it carries the same UID
    // and NDEF.
    NearFieldMessage out = in;
    out.kind = NearFieldMessage::TARGET_OUT;
    int status = 0;
    // holding[i] records whether games[i] took the tag, and only those games are sent the taking
    // away.
    std::vector<bool> holding;
    for (const lang::String& game : games)
    {
        holding.push_back(sendMessage(c, game, in));
        if (!holding.back())
        {
            std::fprintf(stderr, "zelq-nfc: the game %s did not take the tag\n", game.c_str());
            status = 1;
        }
    }
    // A game that did not take the tag sets the status to 1, but the other games are still held
    // and released as usual.
    std::this_thread::sleep_for(HOLD);
    for (int i = 0; i < games.size(); ++i)
        if (holding[size_t(i)] && !sendMessage(c, games[i], out))
        {
            std::fprintf(stderr, "zelq-nfc: the game %s did not take the tag away (it reads it as held until the "
                                 "tag is presented again)\n", games[i].c_str());
            status = 1;
        }
    return status;
}

// Tells each of two present games that the other came into its field, waits HOLD, then tells both
// that they parted.
int touch(const Context& c, const std::string& a, const std::string& b)
{
    const lang::String first = presentGame(c, a);
    if (first.empty())
        return 1;
    const lang::String second = presentGame(c, b);
    if (second.empty())
        return 1;
    // Compared in canonical text, so the same address written with and without colons is caught
    // here.
    if (first == second)
    {
        std::fprintf(stderr, "zelq-nfc: a game cannot touch itself\n");
        return 1;
    }
    NearFieldMessage toFirst, toSecond;
    toFirst.kind = toSecond.kind = NearFieldMessage::TARGET_IN;
    toFirst.targetType = toSecond.targetType = NearFieldMessage::PEER;
    uint8_t raw[NearFieldMessage::ADDRESS_SIZE];
    NearFieldRendezvous::parseAddress(second.c_str(), raw);
    // Each game receives the other game's raw address bytes as the peer's UID.
    for (uint8_t byte : raw)
        toFirst.uid.add(byte);
    NearFieldRendezvous::parseAddress(first.c_str(), raw);
    for (uint8_t byte : raw)
        toSecond.uid.add(byte);
    // && stops at the first game that does not take the touch, so the second game may never be
    // told.
    const bool sent = sendMessage(c, first, toFirst) && sendMessage(c, second, toSecond);
    std::this_thread::sleep_for(HOLD);
    toFirst.kind = toSecond.kind = NearFieldMessage::TARGET_OUT;
    // The single & sends the parting to both games even when the first refuses it. The parting is
    // also sent when the touch was not fully taken, since one game may already hold the other.
    const bool apart = sendMessage(c, first, toFirst) & sendMessage(c, second, toSecond);
    // A touch that was not taken reports that failure. A parting that was not taken is reported
    // only after a touch that both games took.
    if (sent && !apart)
    {
        std::fprintf(stderr, "zelq-nfc: the games %s and %s did not both take the parting\n", first.c_str(),
                     second.c_str());
        return 1;
    }
    if (!sent)
    {
        std::fprintf(stderr, "zelq-nfc: the games %s and %s did not both take the touch\n", first.c_str(), second.c_str());
        return 1;
    }
    return 0;
}

// Sends each text byte for byte, with no terminator, as its own datagram from the address from. It
// stops at the first text the game does not take, and the texts before it are already delivered.
int send(const Context& c, const std::string& to, const std::vector<std::string>& texts, const uint8_t from[6])
{
    const lang::String game = presentGame(c, to);
    if (game.empty())
        return 1;
    for (const std::string& text : texts)
    {
        NearFieldMessage m;
        m.kind = NearFieldMessage::DATAGRAM;
        m.port = LLCP_PORT;
        std::memcpy(m.sourceAddress, from, NearFieldMessage::ADDRESS_SIZE);
        for (char ch : text)
            m.payload.add(uint8_t(ch));
        if (!sendMessage(c, game, m))
        {
            std::fprintf(stderr, "zelq-nfc: the game %s did not take the datagram '%s'\n", game.c_str(), text.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

// Options and their values may come anywhere among the words. words[0] is the command and the
// remaining words are its arguments.
int main(int argc, char** argv)
{
    Context c;
    c.dir = NearFieldRendezvous::defaultDirectory();
    std::vector<std::string> words;
    std::string to, ndef, fromText;
    bool haveTo = false, haveNdef = false, haveFrom = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "--dir" || arg == "--to" || arg == "--ndef" || arg == "--from")
        {
            // An option at the end of the line, or one followed by an empty argument, has no
            // value.
            if (i + 1 >= argc || !*argv[i + 1])
                return usageError(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--dir")
                c.dir = value.c_str();
            else if (arg == "--to")
                to = value, haveTo = true;
            else if (arg == "--ndef")
                ndef = value, haveNdef = true;
            else
                fromText = value, haveFrom = true;
            continue;
        }
        // A lone "-" and "--" are kept as words. Any other argument starting with '-' is refused,
        // so a send text starting with '-' is taken as an unknown option.
        if (arg.size() > 1 && arg[0] == '-' && arg != "--")
            return usageError("unknown option '" + arg + "'");
        words.push_back(arg);
    }
    if (words.empty())
        return usageError("no command");
    const std::string command = words[0];
    const size_t args = words.size() - 1;
    uint8_t address[NearFieldMessage::ADDRESS_SIZE];
    // Options given to the wrong command are refused before the folder is looked at.
    if ((haveTo || haveNdef) && command != "tag")
        return usageError("--to and --ndef go with tag");
    if (haveFrom && command != "send")
        return usageError("--from goes with send");
    // --to is checked for form only here. Whether that game is present is found later by
    // presentGame.
    if (haveTo && !NearFieldRendezvous::parseAddress(to.c_str(), address))
        return usageError("'" + to + "' is not an address (twelve hex digits)");
    if (command != "list" && command != "tag" && command != "touch" && command != "send")
        return usageError("unknown command '" + command + "'");
    // The games meet only in a folder of this user's: elsewhere a socket posing as a game would
    // receive what is sent. A folder not there yet simply has no games.
    lang::String unsafe;
    // lstat, which does not follow a symbolic link, decides whether the folder exists. Only an
    // existing folder is checked, so one that is not there yet goes on with no games.
    struct stat st;
    if (lstat(c.dir.c_str(), &st) == 0 && !NearFieldRendezvous::checkDirectory(c.dir, &unsafe))
    {
        std::fprintf(stderr, "zelq-nfc: %s\n", unsafe.c_str());
        return 1;
    }
    // With an empty folder name, checkDirectory is called only for the reason it leaves in unsafe,
    // which is printed. Its result is not used.
    if (c.dir.empty())
    {
        NearFieldRendezvous::checkDirectory(c.dir, &unsafe);
        std::fprintf(stderr, "zelq-nfc: %s\n", unsafe.c_str());
        return 1;
    }

    if (command == "list")
        return args == 0 ? list(c) : usageError("list takes no arguments");
    if (command == "tag")
    {
        lang::Array<uint8_t> uid;
        // The tag needs exactly one UID. parseUid takes 1 to 10 hex bytes, as the message says.
        if (args != 1)
            return usageError("tag takes one UID");
        if (!NearFieldRendezvous::parseUid(words[1].c_str(), uid))
            return usageError("'" + words[1] + "' is not a UID (1 to 10 hex bytes, colons optional)");
        return tag(c, uid, to, ndef);
    }
    if (command == "touch")
    {
        if (args != 2)
            return usageError("touch takes two addresses");
        // Both addresses are checked for form before touch, so presentGame's silent empty result
        // for an unparsable text cannot happen here.
        for (size_t i = 1; i <= 2; ++i)
            if (!NearFieldRendezvous::parseAddress(words[i].c_str(), address))
                return usageError("'" + words[i] + "' is not an address (twelve hex digits)");
        return touch(c, words[1], words[2]);
    }
    if (command == "send")
    {
        // All zero bytes, which is the 000000000000 sender the usage names when --from is absent.
        uint8_t from[NearFieldMessage::ADDRESS_SIZE] = {};
        if (args < 2)
            return usageError("send takes an address and at least one text");
        if (!NearFieldRendezvous::parseAddress(words[1].c_str(), address))
            return usageError("'" + words[1] + "' is not an address (twelve hex digits)");
        if (haveFrom && !NearFieldRendezvous::parseAddress(fromText.c_str(), from))
            return usageError("'" + fromText + "' is not an address (twelve hex digits)");
        // Every word after the address is one text, and each becomes its own datagram.
        return send(c, words[1], std::vector<std::string>(words.begin() + 2, words.end()), from);
    }
    return usageError("unknown command '" + command + "'");
}
