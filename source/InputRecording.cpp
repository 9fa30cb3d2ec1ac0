/*
 * Writes and reads back text recordings of a run's input, and computes the data-folder version
 * that ties a recording to the scripts it was made with. InputRecorder prints a three-line header,
 * then one line per event, and flushes at each frame time. InputReplay::load reads a whole file,
 * and parse checks the header and every event line, throwing a RecordingException that names the
 * file and line. Frames are counted by dt lines, so an event line's frame must equal the number of
 * dt lines read before it. After loading, checkDataVersion compares against dataFolderVersion, and
 * next hands out events frame by frame in file order.
 */
#include "InputRecording.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <locale>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace
{

const char* const MAGIC = "skyfowl-recording";
const int FORMAT_VERSION = 1;
// A recording is a few bytes per event; a bigger file is not one.
const long MAX_FILE_SIZE = 256L * 1024 * 1024;

// KIND_NAMES and KIND_VALUES are indexed by InputEvent::Kind, so their order must follow the enum.
const char* const KIND_NAMES[InputEvent::KIND_COUNT] = {"dt",      "touches", "press", "move",
                                                         "release", "cancel",  "key",   "focus"};
// The number of integers written after each kind's name: press writes "id x y", key writes "code
// state", focus writes one. DT has 0 because record writes its seconds separately as a float.
const int KIND_VALUES[InputEvent::KIND_COUNT] = {0, 0, 3, 3, 3, 0, 2, 1};

const uint64_t FNV_OFFSET = 14695981039346656037ull;
const uint64_t FNV_PRIME = 1099511628211ull;

// This is 64-bit FNV-1a: each byte is xored in, then the hash is multiplied by the prime. Because
// the running hash is passed in, callers can chain paths and file contents into one value.
uint64_t fnv(uint64_t hash, const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
    {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= FNV_PRIME;
    }
    return hash;
}

// The files under dir (paths relative to root), sorted: the hash must not depend on the
// order the file system lists them in.
void listFiles(const std::string& root, const std::string& relative, std::vector<std::string>* files)
{
    // A directory that cannot be opened adds nothing. Names are sorted per directory before
    // recursing, so the full list comes out depth-first in name order. stat follows links, and an
    // entry that is neither a directory nor a regular file is left out.
    DIR* dir = opendir((root + relative).c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        const std::string path = relative + "/" + name;
        struct stat st;
        if (stat((root + path).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            listFiles(root, path, files);
        else if (S_ISREG(st.st_mode))
            files->push_back(path);
    }
}

// Whole, non-negative or signed decimal ints of a line's words.
bool parseInt(const std::string& word, int* out)
{
    // Eleven characters is the longest int, "-2147483648", so longer words are refused before
    // strtol. Requiring *end to be the terminator rejects trailing text such as "12x".
    if (word.empty() || word.size() > 11)
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (errno || *end || v < INT_MIN || v > INT_MAX || word[0] == '+' || word[0] == ' ')
        return false;
    *out = int(v);
    return true;
}

// The frame times are written and read in the C locale whatever the desktop's (Qt sets the
// user's locale, where the decimal point may be a comma).
bool parseSeconds(const std::string& word, float* out)
{
    // Testing eof after the read means the whole word was the number, so "0.5s" fails. The test
    // !(v >= 0.0) refuses NaN as well as negatives.
    std::istringstream in(word);
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    if (in.fail() || !in.eof() || !(v >= 0.0) || v > 3600.0)
        return false;
    *out = float(v);
    return true;
}

// Splits on spaces only. Runs of spaces give no empty words, so "  0  dt 1" yields three words.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

} // namespace

const char* InputEvent::name(Kind kind)
{
    return kind >= 0 && kind < KIND_COUNT ? KIND_NAMES[kind] : "?";
}

lang::String dataFolderVersion(const lang::String& dataDirectory)
{
    std::string root = dataDirectory.c_str();
    // Trailing slashes are dropped so that root + "/scripts" has a single slash, but a lone "/" is
    // kept.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::vector<std::string> files;
    listFiles(root, "/scripts", &files);
    uint64_t hash = FNV_OFFSET;
    std::vector<char> buffer(65536);
    for (const std::string& path : files)
    {
        // Each path is hashed with its terminating NUL, so the boundary between a path and the
        // following bytes counts: path "a" with contents "bc" hashes differently from path "ab"
        // with "c". A file that cannot be opened still contributes its path.
        hash = fnv(hash, path.c_str(), path.size() + 1);
        FILE* file = std::fopen((root + path).c_str(), "rb");
        if (!file)
            continue;
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
            hash = fnv(hash, buffer.data(), n);
        std::fclose(file);
    }
    char text[17];
    // %016llx gives exactly 16 lowercase hex digits, which is the form parse demands on the data
    // line.
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return lang::String(text);
}

InputRecorder::InputRecorder(const lang::String& fileName, const lang::String& dataVersion, int width, int height)
    : m_fileName(fileName), m_file(std::fopen(fileName.c_str(), "wb"))
{
    if (!m_file)
        throw RecordingException(lang::Format("cannot write the recording {0}: {1}", fileName,
                                              lang::String(std::strerror(errno))));
    // These three lines are read back by parse as the header. The width and height are accepted
    // there only within 1 to 16384.
    std::fprintf(m_file, "%s %d\ndata %s\nsize %d %d\n", MAGIC, FORMAT_VERSION, dataVersion.c_str(), width, height);
}

InputRecorder::~InputRecorder()
{
    if (m_file)
        std::fclose(m_file);
}

void InputRecorder::record(const InputEvent& e)
{
    if (!m_file)
        return;
    if (e.kind == InputEvent::DT)
    {
        // Nine significant digits give the float back exactly; the point is made a point
        // whatever the locale.
        char seconds[32];
        std::snprintf(seconds, sizeof(seconds), "%.9g", double(e.dt));
        for (char* c = seconds; *c; ++c)
        {
            if (*c == ',')
                *c = '.';
        }
        std::fprintf(m_file, "%d dt %s\n", e.frame, seconds);
        // A run that ends badly still leaves its frames: the recording of a crash is the one
        // most wanted.
        std::fflush(m_file);
        return;
    }
    std::fprintf(m_file, "%d %s", e.frame, InputEvent::name(e.kind));
    // Only the kind's count of values is written, so unused slots of values never reach the file.
    for (int i = 0; i < KIND_VALUES[e.kind]; ++i)
        std::fprintf(m_file, " %d", e.values[i]);
    std::fputc('\n', m_file);
}

void InputRecorder::close()
{
    if (!m_file)
        return;
    // The error flag is read before fclose because the stream cannot be queried afterwards. m_file
    // is cleared even when this throws, so the destructor does not close it again and record
    // becomes a no-op.
    const bool failed = std::ferror(m_file) != 0;
    const bool closeFailed = std::fclose(m_file) != 0;
    m_file = nullptr;
    if (failed || closeFailed)
        throw RecordingException(lang::Format("cannot write the recording {0}", m_fileName));
}

InputReplay InputReplay::load(const lang::String& fileName)
{
    FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file)
        throw RecordingException(lang::Format("cannot read the recording {0}: {1}", fileName,
                                              lang::String(std::strerror(errno))));
    std::string text;
    char buffer[65536];
    size_t n;
    // The size is checked before each append, so reading stops at most one buffer past
    // MAX_FILE_SIZE. The check after closing then reports that as too big.
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0 && long(text.size()) <= MAX_FILE_SIZE)
        text.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        throw RecordingException(lang::Format("cannot read the recording {0}", fileName));
    if (long(text.size()) > MAX_FILE_SIZE)
        throw RecordingException(lang::Format("{0}: too big for a recording", fileName));
    return parse(text.data(), text.size(), fileName);
}

InputReplay InputReplay::parse(const char* text, size_t size, const lang::String& fileName)
{
    InputReplay replay;
    replay.m_fileName = fileName;
    int lineNumber = 0;
    // Header lines read so far (the first line, "data", "size").
    int header = 0;
    const auto fail = [&](const std::string& message) {
        throw RecordingException(lang::Format("{0}:{1}: {2}", fileName, lineNumber, lang::String(message.c_str())));
    };
    size_t pos = 0;
    while (pos < size)
    {
        size_t end = pos;
        while (end < size && text[end] != '\n')
            ++end;
        // pos moves past the '\n'. A last line without a newline still ends the loop, because pos
        // then exceeds size. A trailing CR is dropped so that CRLF files read the same.
        std::string line(text + pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find('\0') != std::string::npos)
            fail("not a text line");
        const std::vector<std::string> w = words(line);
        // The first line is checked before the empty-line skip, so a file that starts with a blank
        // line is not a recording.
        if (lineNumber == 1)
        {
            int version = 0;
            if (w.size() != 2 || w[0] != MAGIC || !parseInt(w[1], &version))
                fail(std::string("not a recording (it starts with \"") + MAGIC + " " + std::to_string(FORMAT_VERSION) +
                     "\")");
            if (version != FORMAT_VERSION)
                fail("a recording of version " + w[1] + "; this program reads version " +
                     std::to_string(FORMAT_VERSION));
            header = 1;
            continue;
        }
        if (w.empty())
            continue;
        // header counts the header lines accepted so far: the data line must come right after the
        // first line, then the size line, ignoring blank lines, before any event.
        if (header == 1)
        {
            if (w.size() != 2 || w[0] != "data" || w[1].size() != 16 ||
                w[1].find_first_not_of("0123456789abcdef") != std::string::npos)
                fail("expected \"data\" and the data folder's version (16 hex digits)");
            replay.m_dataVersion = w[1].c_str();
            replay.m_dataLine = lineNumber;
            header = 2;
            continue;
        }
        if (header == 2)
        {
            if (w.size() != 3 || w[0] != "size" || !parseInt(w[1], &replay.m_width) ||
                !parseInt(w[2], &replay.m_height) || replay.m_width < 1 || replay.m_height < 1 ||
                replay.m_width > 16384 || replay.m_height > 16384)
                fail("expected \"size\" and the window's width and height in pixels");
            header = 3;
            continue;
        }

        InputEvent e;
        if (w.size() < 2 || !parseInt(w[0], &e.frame) || e.frame < 0)
            fail("expected a frame number and an event");
        // m_frames is the number of dt lines read so far. With "0 press 1 10 20", "0 dt 0.016", "1
        // key 65 1", the press and the dt belong to frame 0, and the key line is valid only after
        // that dt.
        if (e.frame != replay.m_frames)
            fail("frame " + w[0] + " out of order: the next frame is " + std::to_string(replay.m_frames));
        int kind = 0;
        while (kind < InputEvent::KIND_COUNT && w[1] != KIND_NAMES[kind])
            ++kind;
        if (kind == InputEvent::KIND_COUNT)
            fail("unknown event \"" + w[1] + "\"");
        e.kind = InputEvent::Kind(kind);
        // DT takes one word, its seconds, although KIND_VALUES holds 0 for it.
        const int count = e.kind == InputEvent::DT ? 1 : KIND_VALUES[kind];
        if (int(w.size()) != 2 + count)
            fail("\"" + w[1] + "\" takes " + std::to_string(count) + " value(s)");
        if (e.kind == InputEvent::DT)
        {
            if (!parseSeconds(w[2], &e.dt))
                fail("a frame time is seconds from 0 to 3600, not \"" + w[2] + "\"");
            ++replay.m_frames;
        }
        for (int i = 0; e.kind != InputEvent::DT && i < count; ++i)
        {
            if (!parseInt(w[2 + i], &e.values[i]))
                fail("\"" + w[2 + i] + "\" is not a whole number");
        }
        replay.m_events.push_back(e);
    }
    if (header < 3)
    {
        // lineNumber is advanced so that the message points just past the last line read, where
        // the missing header line was expected.
        ++lineNumber;
        fail("the header ends early");
    }
    return replay;
}

void InputReplay::checkDataVersion(const lang::String& version) const
{
    // The message cites the data line kept by parse, so the reader can find the recorded version
    // in the file.
    if (version != m_dataVersion)
        throw RecordingException(lang::Format("{0}:{1}: recorded with other data (scripts version {2}; the data "
                                              "folder in use has {3})",
                                              m_fileName, m_dataLine, m_dataVersion, version));
}

bool InputReplay::next(int frame, InputEvent* event)
{
    // Events are consumed in file order, and an event for a later frame waits until next is called
    // with that frame. Because a frame's dt line ends its lines, the dt event is the last one
    // returned for each frame.
    if (m_next >= m_events.size() || m_events[m_next].frame != frame)
        return false;
    *event = m_events[m_next++];
    return true;
}
