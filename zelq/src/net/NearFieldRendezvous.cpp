/*
 * Lets game instances of one user find and message each other through datagram Unix sockets in a
 * shared folder, each named by the hex text of its instance's adapter address. defaultDirectory
 * picks the folder, and openInstanceSocket creates and vets it before binding the instance's
 * socket there, replacing a stale one. list reports the addresses that have a live socket, and
 * send delivers a datagram to one, retrying while its queue is full. receive passes on only
 * datagrams whose sender runs as the same user, and closeInstanceSocket removes the socket file
 * only if it is still the one this instance bound.
 */
#include <net/NearFieldRendezvous>

#include <net/NearFieldMessage>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace net
{

namespace
{

// Value 0–15 of a hex digit in either case, or -1, which every caller treats as a rejection.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The path must be shorter than sun_path so the zeroed buffer keeps a terminating NUL; an empty
// path is refused.
bool socketAddress(const lang::String& path, sockaddr_un* out)
{
    std::memset(out, 0, sizeof(*out));
    out->sun_family = AF_UNIX;
    if (path.empty() || size_t(path.length()) >= sizeof(out->sun_path))
        return false;
    std::memcpy(out->sun_path, path.c_str(), size_t(path.length()));
    return true;
}

// Reads at most 256 bytes; a missing or unreadable file gives an empty string, which localAddress
// treats as absent.
std::string readSmallFile(const char* path)
{
    std::string text;
    if (FILE* f = std::fopen(path, "rb"))
    {
        char buffer[256];
        const size_t n = std::fread(buffer, 1, sizeof(buffer), f);
        text.assign(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Reads errno when called, so it belongs right after the failing call, before anything else can
// change errno.
lang::String errnoText(const char* what, const lang::String& path)
{
    return lang::String(what) + " " + path + ": " + std::strerror(errno);
}

} // namespace

// Tries SKYFOWL_NFC_DIR, then the runtime folder, then the cache folder, then the home cache; an
// empty result is reported by checkDirectory.
lang::String NearFieldRendezvous::defaultDirectory()
{
    const char* dir = std::getenv("SKYFOWL_NFC_DIR");
    if (dir && *dir)
        return dir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return lang::String(runtime) + "/skyfowl-nfc";
    // Not a name under /tmp, which another user could make first: a folder in the user's own
    // cache folder, which only the user can make.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // Only an absolute cache path counts; a relative one would depend on the working folder.
    if (cache && *cache == '/')
        return lang::String(cache) + "/skyfowl-nfc";
    const char* home = std::getenv("HOME");
    // An unset or relative HOME falls back to the password database entry of the effective user.
    if (!home || *home != '/')
    {
        const passwd* user = getpwuid(geteuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (home && *home == '/')
        return lang::String(home) + "/.cache/skyfowl-nfc";
    return lang::String();
}

// Accepts hex digits with optional colons, e.g. both "02:1a:..." and "021a...". A colon is skipped
// only once a digit has been read, and a trailing colon is refused; the address is written only on
// success.
bool NearFieldRendezvous::parseAddress(const char* text, uint8_t address[ADDRESS_SIZE])
{
    if (!text)
        return false;
    uint8_t bytes[ADDRESS_SIZE] = {};
    int digits = 0;
    for (const char* c = text; *c; ++c)
    {
        if (*c == ':' && digits > 0)
            continue;
        const int d = hexDigit(*c);
        // Stops before a digit beyond 2 * ADDRESS_SIZE could write past bytes.
        if (d < 0 || digits == 2 * ADDRESS_SIZE)
            return false;
        // High nibble first: digits '1' then 'a' make 0x1a.
        bytes[digits / 2] = uint8_t(bytes[digits / 2] << 4 | d);
        ++digits;
    }
    // digits is nonzero here, so text is nonempty and strlen(text) - 1 is in range.
    if (digits != 2 * ADDRESS_SIZE || text[std::strlen(text) - 1] == ':')
        return false;
    std::memcpy(address, bytes, ADDRESS_SIZE);
    return true;
}

// Two forms: with colons each group of one or two digits is a byte, so "4:a0:ff" gives 04 a0 ff;
// without, digits pair up, so "04a0ff" gives the same. On false uid may hold the bytes read so
// far.
bool NearFieldRendezvous::parseUid(const char* text, lang::Array<uint8_t>& uid)
{
    uid.clear();
    if (!text)
        return false;
    const bool grouped = std::strchr(text, ':') != nullptr;
    int digits[2];
    int count = 0;
    for (const char* c = text;; ++c)
    {
        if (*c == 0 || *c == ':')
        {
            // With colons each group of one or two digits is a byte; without, every two digits.
            if (grouped && count == 0)
                return false;
            // An odd digit count without colons leaves one digit over: refused.
            if (count == 1 && !grouped)
                return false;
            if (count > 0)
                uid.add(uint8_t(count == 2 ? digits[0] * 16 + digits[1] : digits[0]));
            count = 0;
            if (*c == 0)
                break;
            continue;
        }
        const int d = hexDigit(*c);
        if (d < 0 || (grouped && count == 2))
            return false;
        digits[count++] = d;
        if (!grouped && count == 2)
        {
            uid.add(uint8_t(digits[0] * 16 + digits[1]));
            count = 0;
        }
    }
    // Same bounds NearFieldMessage puts on a uid, so a parsed uid can always go into a message.
    return uid.size() > 0 && uid.size() <= NearFieldMessage::MAX_UID_SIZE;
}

// Lowercase, two digits per byte, no separators: the socket file name form. Each snprintf writes a
// NUL that the next pair overwrites; the last one ends the text.
lang::String NearFieldRendezvous::addressText(const uint8_t address[ADDRESS_SIZE])
{
    char text[2 * ADDRESS_SIZE + 1];
    for (int i = 0; i < ADDRESS_SIZE; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", address[i]);
    return text;
}

// SKYFOWL_NFC_ADDRESS wins when set; otherwise the address is derived from the machine id (or host
// name) and the effective user id, so it repeats across runs.
bool NearFieldRendezvous::localAddress(uint8_t address[ADDRESS_SIZE], lang::String* error)
{
    const char* given = std::getenv("SKYFOWL_NFC_ADDRESS");
    if (given && *given)
    {
        if (parseAddress(given, address))
            return true;
        *error = lang::String("SKYFOWL_NFC_ADDRESS '") + given + "' is not twelve hexadecimal digits";
        return false;
    }
    // Stable for the machine and the user: a hash of the machine's id and the user id.
    std::string seed = readSmallFile("/etc/machine-id");
    if (seed.empty())
    {
        char host[256] = {};
        gethostname(host, sizeof(host) - 1);
        seed = host;
    }
    seed += "/" + std::to_string(geteuid());
    // 64-bit FNV-1a offset basis and prime.
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : seed)
        hash = (hash ^ c) * 1099511628211ull;
    // The low byte of the hash becomes the first address byte.
    for (int i = 0; i < ADDRESS_SIZE; ++i)
        address[i] = uint8_t(hash >> (8 * i));
    // A locally administered, individual address, as a made-up adapter address should be.
    address[0] = uint8_t((address[0] & 0xFC) | 0x02);
    return true;
}

namespace
{

// Drops trailing slashes, then cuts at the last slash: "/run/x/skyfowl-nfc/" gives "/run/x", "/x"
// gives "/", and a name with no slash gives ".".
lang::String parentOf(const lang::String& dir)
{
    int end = dir.length();
    while (end > 1 && dir[end - 1] == '/')
        --end;
    const lang::String trimmed = dir.substring(0, end);
    const int slash = trimmed.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? lang::String("/") : trimmed.substring(0, slash);
}

} // namespace

// lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test. The parent
// is checked with stat, which does follow links.
bool NearFieldRendezvous::checkDirectory(const lang::String& dir, lang::String* error)
{
    if (dir.empty())
    {
        *error = "no NFC rendezvous folder: neither SKYFOWL_NFC_DIR, XDG_RUNTIME_DIR nor a home folder is set";
        return false;
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0)
    {
        *error = errnoText("cannot read the NFC rendezvous folder", dir);
        return false;
    }
    // Another user's folder, or one others can write in, could hold sockets posing as games,
    // which would receive the identifiers of the tags presented.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
    {
        *error = "the NFC rendezvous folder " + dir + " is not a directory of this user's that only this user can write";
        return false;
    }
    // Nor may another user be able to swap the folder for one of theirs: its parent is the
    // user's or root's, and others can write in it only when it is sticky (as /tmp is).
    const lang::String parent = parentOf(dir);
    struct stat up;
    if (stat(parent.c_str(), &up) != 0 || (up.st_uid != geteuid() && up.st_uid != 0) ||
        ((up.st_mode & (S_IWGRP | S_IWOTH)) && !(up.st_mode & S_ISVTX)))
    {
        *error = "the NFC rendezvous folder " + dir + " is in " + parent + ", where other users could replace it";
        return false;
    }
    return true;
}

// Creates at most one missing level above the folder, ignoring that call's failure; an existing
// folder is accepted and then must still pass every check.
bool NearFieldRendezvous::prepareDirectory(const lang::String& dir, lang::String* error)
{
    if (!dir.empty())
    {
        // The fallback under the home folder may be the first use of its cache folder.
        mkdir(parentOf(dir).c_str(), 0700);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        {
            *error = errnoText("cannot create the NFC rendezvous folder", dir);
            return false;
        }
    }
    return checkDirectory(dir, error);
}

lang::String NearFieldRendezvous::socketPath(const lang::String& dir, const uint8_t address[ADDRESS_SIZE])
{
    return dir + "/" + addressText(address);
}

// Returns the bound descriptor, or -1 with *error set. *fileId receives the socket file's inode,
// which closeInstanceSocket needs to tell this socket from a replacement.
int NearFieldRendezvous::openInstanceSocket(const lang::String& dir, const uint8_t address[ADDRESS_SIZE],
                                            uint64_t* fileId, lang::String* error)
{
    if (!prepareDirectory(dir, error))
        return -1;
    const lang::String path = socketPath(dir, address);
    sockaddr_un addr;
    if (!socketAddress(path, &addr))
    {
        *error = "the NFC socket path " + path + " is too long";
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        *error = errnoText("cannot create the NFC socket", path);
        return -1;
    }
    int on = 1;
    // Makes each received datagram carry its sender's credentials, which receive checks.
    setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // Address in use but nobody accepting connections means a stale file: unlink it and bind once
    // more. If a socket answers, the address belongs to a running instance and the bind fails.
    if (rc != 0 && errno == EADDRINUSE && !isPresent(path))
    {
        // Left behind by a game that was killed: nobody receives on it any more.
        unlink(path.c_str());
        rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    if (rc != 0)
    {
        *error = errno == EADDRINUSE ? "another running game has the NFC address " + addressText(address)
                                     : errnoText("cannot bind the NFC socket", path);
        close(fd);
        return -1;
    }
    // Limits who may send to the socket, on top of the folder's own mode.
    chmod(path.c_str(), 0600);
    struct stat st;
    *fileId = lstat(path.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
    return fd;
}

// A negative fd does nothing. The file is removed only if it is still a socket with the recorded
// inode.
void NearFieldRendezvous::closeInstanceSocket(int fd, const lang::String& path, uint64_t fileId)
{
    if (fd < 0)
        return;
    // A later instance may have replaced a socket it took for stale: leave that one alone.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && uint64_t(st.st_ino) == fileId)
        unlink(path.c_str());
    close(fd);
}

// Returns the datagram's size, RECEIVE_NONE when nothing is queued or recvmsg fails otherwise, and
// RECEIVE_REJECTED for a cut-off datagram or control data, an interrupted read, or a sender
// without matching credentials. bufferSize must fit the largest accepted datagram.
int NearFieldRendezvous::receive(int fd, uint8_t* buffer, int bufferSize)
{
    iovec io = {buffer, size_t(bufferSize)};
    // The union aligns the control buffer as a cmsghdr.
    union
    {
        cmsghdr header;
        char space[CMSG_SPACE(sizeof(ucred))];
    } control;
    msghdr message;
    std::memset(&message, 0, sizeof(message));
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.space;
    message.msg_controllen = sizeof(control.space);
    const ssize_t n = recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0)
        return errno == EINTR ? RECEIVE_REJECTED : RECEIVE_NONE;
    if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))
        return RECEIVE_REJECTED;
    bool fromOwner = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
    {
        // Copies the credentials only when the entry has exactly their size.
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred)))
        {
            ucred cred;
            std::memcpy(&cred, CMSG_DATA(c), sizeof(cred));
            fromOwner = cred.uid == geteuid();
        }
    }
    // A datagram with no credential entry is rejected.
    return fromOwner ? int(n) : RECEIVE_REJECTED;
}

bool NearFieldRendezvous::isPresent(const lang::String& path)
{
    sockaddr_un addr;
    if (!socketAddress(path, &addr))
        return false;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Connecting succeeds only while a socket is bound there.
    const bool present = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return present;
}

// Keeps only names in the lowercase form addressText produces ("." and ".." fail the length test),
// and only those with a socket that answers; this instance's own socket is included. Sorted
// ascending by name; a folder that cannot be opened gives an empty list.
lang::Array<lang::String> NearFieldRendezvous::list(const lang::String& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str()))
    {
        while (dirent* entry = readdir(d))
        {
            uint8_t address[ADDRESS_SIZE];
            if (std::strlen(entry->d_name) == 2 * ADDRESS_SIZE && parseAddress(entry->d_name, address) &&
                addressText(address) == lang::String(entry->d_name) && isPresent(dir + "/" + entry->d_name))
                names.push_back(entry->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    lang::Array<lang::String> out;
    for (const std::string& name : names)
        out.add(name.c_str());
    return out;
}

// With fd < 0 a temporary socket is opened and closed here; a given fd stays the caller's. Returns
// true only when the whole datagram went out.
bool NearFieldRendezvous::send(int fd, const lang::String& path, const void* data, int size, int waitMs)
{
    sockaddr_un addr;
    if (!socketAddress(path, &addr) || size < 0)
        return false;
    // Only to a socket of this user's: a datagram can carry a tag's identifier.
    struct stat st;
    // lstat refuses a symbolic link as well as another user's socket.
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
        return false;
    const bool own = fd < 0;
    if (own)
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A busy receiver's queue is full until it reads: try again until the wait is over.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    ssize_t n;
    for (;;)
    {
        n = sendto(fd, data, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS && errno != EINTR) ||
            std::chrono::steady_clock::now() >= giveUp)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (own)
        close(fd);
    return n == ssize_t(size);
}

} // namespace net
