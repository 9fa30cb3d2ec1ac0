// zelq-bundle: packs game data into bundle data files plus the "bundleIndex.idx" index that
// io::FileBundle loads, lists a bundle, and verifies it against the original files.
#include <io/AppDataOutputStream>
#include <io/FileBundle>
#include <io/FileInputStream>
#include <io/FindFile>
#include <io/IOException>
#include <io/PathName>
#include <lang/Format>
#include <lang/HashTable>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// The index's fixed file name. collect skips a top-level file of this name, and loadBundle reads
// it from the bundle directory.
const char* const INDEX_NAME = "bundleIndex.idx";

const char* const USAGE =
    "Usage:\n"
    "  zelq-bundle pack [-o OUTDIR] [--max-size BYTES] [--prefix NAME] DATADIR [FILE...]\n"
    "  zelq-bundle list DIR\n"
    "  zelq-bundle verify DIR [SOURCEDIR]\n"
    "  zelq-bundle --help\n"
    "\n"
    "pack    Concatenates the files of DATADIR (every regular file below it, recursively,\n"
    "        hidden files excepted; or only the FILEs given, relative to DATADIR) into the\n"
    "        bundle data files OUTDIR/NAME0.dat, NAME1.dat, ... and writes the index\n"
    "        OUTDIR/bundleIndex.idx, one line per file:\n"
    "            data file,member path,offset,size\n"
    "        with both paths relative to OUTDIR's data directory. Members are stored raw\n"
    "        (no compression) in path order. Every output is written to a temporary file\n"
    "        and renamed into place when complete; the index comes last.\n"
    "          -o OUTDIR        where the bundle goes (default: DATADIR itself); run the\n"
    "                           game with OUTDIR as its data directory\n"
    "          --max-size N     start a new data file before one would grow beyond N bytes\n"
    "                           (default and maximum 2147483647; a larger file gets a data\n"
    "                           file of its own)\n"
    "          --prefix NAME    data file names (default: bundle)\n"
    "        An existing bundleIndex.idx and NAME<n>.dat files in DATADIR are not packed.\n"
    "list    Prints every member of the bundle in DIR: path, data file, offset, size.\n"
    "verify  Reads every member of the bundle in DIR through the game's file streams and\n"
    "        compares it byte for byte with SOURCEDIR/<member path> (default: DIR), and\n"
    "        checks that each member lies inside its data file.\n"
    "\n"
    "Exit status: 0 success, 1 a failure or a difference, 2 wrong usage.\n"
    "The game's script API reference: /usr/share/doc/skyfowl/api.md (docs/api.md in the\n"
    "source tree).\n";

// Carries an error up to main, which prints message and exits with status: 1 for a failure, 2 for
// wrong usage.
struct Failure
{
    std::string message;
    int status;
};

[[noreturn]] void fail(const std::string& message)
{
    throw Failure{message, 1};
}

// With status 2, main also prints a pointer to --help.
[[noreturn]] void usage(const std::string& message)
{
    throw Failure{message, 2};
}

std::string absolutePath(const std::string& path)
{
    // realpath with a null buffer allocates the result, which is freed below. It fails when the
    // path does not exist, so every path resolved here must already exist.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        fail("cannot resolve " + path + ": " + std::strerror(errno));
    std::string s(resolved);
    std::free(resolved);
    return s;
}

void makeDirectories(const std::string& path)
{
    // Creates each prefix that ends at a '/', then the whole path. Starting at 1 skips the empty
    // prefix of an absolute path: "out/a/b" makes "out", "out/a" and "out/a/b", and directories
    // that already exist are accepted.
    for (size_t i = 1; i <= path.size(); ++i)
    {
        if (i == path.size() || path[i] == '/')
        {
            const std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                fail("cannot create " + part + ": " + std::strerror(errno));
        }
    }
}

// Member path relative to root, or empty when full does not lie below root.
std::string relativeTo(const std::string& root, const std::string& full)
{
    // Adding '/' to root keeps a sibling such as /data2/x from matching root /data. A path equal
    // to root, or outside it, gives the empty string, which callers read as "not below".
    const std::string prefix = root == "/" ? root : root + "/";
    if (full.compare(0, prefix.size(), prefix) != 0)
        return std::string();
    return full.substr(prefix.size());
}

bool isDataFileName(const std::string& name, const std::string& prefix)
{
    // The name must be the prefix, one or more decimal digits, then ".dat". With prefix "bundle",
    // "bundle0.dat" and "bundle12.dat" match; "bundle.dat" is too short and "bundleA.dat" fails
    // the digit loop.
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".dat") != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size() - 4; ++i)
    {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return true;
}

long long fileSize(const std::string& path)
{
    struct stat st;
    // -1 covers both a missing path and anything that is not a regular file, such as a directory.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return (long long)st.st_size;
}

// The index cannot hold these in a member path (',' and line feed separate fields, a
// carriage return would end up in the path), and io::PathName takes at most 249 bytes.
void checkMemberPath(const std::string& rel)
{
    if (rel.find_first_of(",\n\r") != std::string::npos)
        fail("cannot pack \"" + rel + "\": the index format does not allow ',' or line breaks in paths");
    // The game reads a backslash in a path as '/': such a member could never be found.
    if (rel.find('\\') != std::string::npos)
        fail("cannot pack \"" + rel + "\": the game reads '\\' in a path as '/'");
    if (rel.size() > io::PathName::MAX_ARGUMENT)
        fail("cannot pack \"" + rel + "\": path longer than 249 bytes");
}

struct Member
{
    std::string path; // relative to the data directory
    // The size stat gave at collection time; copyInto checks the copied byte count against it.
    long long size;
};

std::vector<Member> collect(const std::string& dataDir, const std::vector<std::string>& files,
                            const std::string& prefix)
{
    std::vector<Member> members;
    // Every member passes the path checks, must be a regular file and can be at most INT_MAX
    // bytes, since Entry reads offsets and sizes back as int.
    auto addFile = [&](const std::string& rel) {
        checkMemberPath(rel);
        const long long size = fileSize(dataDir + "/" + rel);
        if (size < 0)
            fail("not a readable regular file: " + dataDir + "/" + rel);
        if (size > INT_MAX)
            fail("cannot pack " + rel + ": larger than 2147483647 bytes");
        members.push_back(Member{rel, size});
    };
    if (!files.empty())
    {
        for (const std::string& f : files)
        {
            // Named files may be absolute or relative to dataDir. realpath resolves links and
            // "..", so the containment test works on real paths, and a link pointing outside
            // dataDir is refused.
            const std::string full = absolutePath(f[0] == '/' ? f : dataDir + "/" + f);
            const std::string rel = relativeTo(dataDir, full);
            if (rel.empty())
                fail(f + " is not inside " + dataDir);
            addFile(rel);
        }
    }
    else
    {
        for (io::FindFile ff(lang::String(dataDir.c_str()) + "/*", io::FindFile::RECURSIVE); ff.more(); ff.next())
        {
            if (!ff.isFile())
                continue;
            const std::string rel = relativeTo(dataDir, ff.path().c_str());
            // Only top-level names are skipped as bundle output, so a nested "bundle0.dat" is
            // packed as ordinary data. The test uses the current --prefix, so a bundle left with
            // another prefix would be packed.
            const bool topLevel = rel.find('/') == std::string::npos;
            // A bundle already in the directory is not data of its own.
            if (topLevel && (rel == INDEX_NAME || isDataFileName(rel, prefix)))
                continue;
            addFile(rel);
        }
    }
    // Sorting gives path order in both the data files and the index. unique then drops a file
    // named twice, such as "a.txt" and "./a.txt", which realpath made equal.
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.path < b.path; });
    members.erase(std::unique(members.begin(), members.end(),
                              [](const Member& a, const Member& b) { return a.path == b.path; }),
                  members.end());
    return members;
}

// Appends the whole file at path to out; the byte count must be the size seen before.
void copyInto(io::OutputStream& out, const std::string& path, long long expected)
{
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        fail("cannot open " + path + ": " + std::strerror(errno));
    // Copying in 64 KiB chunks keeps memory flat for large members.
    std::vector<char> buf(1 << 16);
    long long total = 0;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0)
    {
        out.write(buf.data(), int(n));
        total += (long long)n;
    }
    const bool bad = std::ferror(in) != 0;
    std::fclose(in);
    if (bad)
        fail("cannot read " + path);
    // A file that grew or shrank since collect would shift every later offset in the index, so the
    // run fails instead.
    if (total != expected)
        fail(path + " changed while it was packed");
}

int pack(const std::vector<std::string>& args)
{
    std::string outDirArg;
    std::string prefix = "bundle";
    // The default INT_MAX matches the largest member collect accepts.
    long long maxSize = INT_MAX;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // An option given as the last argument, with no value, falls through to the '-' branch and
        // is reported as unknown.
        if ((a == "-o" || a == "--output") && hasValue)
            outDirArg = args[++i];
        else if (a == "--prefix" && hasValue)
            prefix = args[++i];
        else if (a == "--max-size" && hasValue)
        {
            char* end = nullptr;
            maxSize = std::strtoll(args[++i].c_str(), &end, 10);
            // A nonzero *end catches trailing text. An empty value parses as 0 and fails maxSize
            // <= 0.
            if (*end || maxSize <= 0 || maxSize > INT_MAX)
                usage("--max-size needs a number from 1 to 2147483647");
        }
        else if (!a.empty() && a[0] == '-')
            usage("unknown option " + a);
        else
            positional.push_back(a);
    }
    if (positional.empty())
        usage("pack needs a data directory");
    // The prefix becomes part of the data file names and of the index fields, so it cannot hold
    // '/', ',' or line breaks.
    if (prefix.empty() || prefix.find_first_of("/,\n\r") != std::string::npos)
        usage("--prefix needs a plain file name");

    const std::string dataDir = absolutePath(positional[0]);
    if (outDirArg.empty())
        outDirArg = dataDir;
    // The directory is created before it is resolved, because realpath needs it to exist.
    makeDirectories(outDirArg);
    const std::string outDir = absolutePath(outDirArg);
    const std::vector<std::string> files(positional.begin() + 1, positional.end());
    const std::vector<Member> members = collect(dataDir, files, prefix);

    std::string index;
    std::vector<lang::Ptr<io::AtomicFileOutputStream>> outputs;
    // fill is the byte count of the current data file, which is also the next member's offset in
    // it.
    long long fill = 0;
    long long total = 0;
    for (const Member& m : members)
    {
        // A new data file starts for the first member, or when a non-empty member would push a
        // non-empty file past maxSize. With maxSize 100 and fill 60, a 50-byte member opens
        // bundle1.dat at offset 0. A 150-byte member on an empty file goes in whole, and zero-byte
        // members never start a file.
        if (outputs.empty() || (fill > 0 && m.size > 0 && fill + m.size > maxSize))
        {
            const std::string name = prefix + std::to_string(outputs.size()) + ".dat";
            outputs.push_back(new io::AtomicFileOutputStream((outDir + "/" + name).c_str()));
            fill = 0;
        }
        // outputs.size() - 1 is the index of the data file just written to, the same number it was
        // given when opened.
        const std::string dataName = prefix + std::to_string(outputs.size() - 1) + ".dat";
        copyInto(*outputs.back(), dataDir + "/" + m.path, m.size);
        // One line per member, such as "bundle0.dat,maps/a.txt,60,50", with offset and size
        // formatted as whole numbers.
        const lang::String line = lang::Format("{0},{1},{2d},{3d}\n", dataName.c_str(), m.path.c_str(),
                                               double(fill), double(m.size));
        index.append(line.c_str(), size_t(line.length()));
        fill += m.size;
        total += m.size;
    }
    // Data files first, the index last: a bundle is only visible once all of it is there.
    for (auto& out : outputs)
        out->commit();
    io::AtomicFileOutputStream idx((outDir + "/" + INDEX_NAME).c_str());
    // The index is built in memory and written in one call.
    idx.write(index.data(), int(index.size()));
    idx.commit();
    std::printf("packed %zu files (%lld bytes) into %zu data files and %s in %s\n", members.size(), total,
                outputs.size(), INDEX_NAME, outDir.c_str());
    return 0;
}

// One index line as read back: member path, data file, and the member's offset and size within
// that file.
struct Entry
{
    std::string member;
    std::string dataFile;
    int offset;
    int size;
};

// Loads the bundle of dir; the entries come back sorted by member path, relative to dir.
std::vector<Entry> loadBundle(const std::string& dir, io::FileBundle& bundle)
{
    // load gets the index path and dir; the keys and file names it yields are mapped back to paths
    // relative to dir below.
    bundle.load(io::PathName(lang::String(dir.c_str()), INDEX_NAME).toString(), dir.c_str());
    std::vector<Entry> entries;
    for (lang::HashtableIterator<lang::String, io::FileDescriptor> it(bundle.files()); it; it.next())
    {
        const io::FileDescriptor& d = it.value();
        // Paths below dir become relative, and any other path is kept as the bundle gave it.
        std::string member = relativeTo(dir, it.key().c_str());
        std::string file = relativeTo(dir, d.fileName.c_str());
        entries.push_back(Entry{member.empty() ? it.key().c_str() : member,
                                file.empty() ? d.fileName.c_str() : file, d.offset, d.size});
    }
    // The hashtable yields entries in no useful order, so they are sorted for stable output.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.member < b.member; });
    return entries;
}

int list(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        usage("list needs one directory");
    const std::string dir = absolutePath(args[0]);
    io::FileBundle bundle;
    for (const Entry& e : loadBundle(dir, bundle))
        std::printf("%s\t%s\t%d\t%d\n", e.member.c_str(), e.dataFile.c_str(), e.offset, e.size);
    return 0;
}

// Why the member differs from the original file, or empty when it does not.
std::string compareMember(const io::FileBundle& bundle, const std::string& dir, const Entry& e,
                          const std::string& original)
{
    const long long dataSize = fileSize(dir + "/" + e.dataFile);
    if (dataSize < 0)
        return "data file " + e.dataFile + " is missing";
    // The sum is taken in long long, so an offset plus size beyond INT_MAX cannot wrap before the
    // comparison.
    if ((long long)e.offset + e.size > dataSize)
        return "bytes " + std::to_string(e.offset) + "+" + std::to_string(e.size) + " lie outside " + e.dataFile;
    FILE* in = std::fopen(original.c_str(), "rb");
    if (!in)
        return "original " + original + " cannot be opened";
    // The static sm_fileBundle makes the FileInputStream below read the member out of the bundle.
    // It is reset to null after the try, whether or not the read threw.
    io::FileInputStream::sm_fileBundle = const_cast<io::FileBundle*>(&bundle);
    std::string why;
    try
    {
        io::FileInputStream member(io::PathName(lang::String(dir.c_str()), e.member.c_str()).toString());
        std::vector<char> a(1 << 16);
        std::vector<char> b(1 << 16);
        long long pos = 0;
        for (;;)
        {
            const int n = member.read(a.data(), int(a.size()));
            // The original is asked for as many bytes as the member gave, and for at least one.
            // Once the member ends, that extra fread shows whether the original goes on.
            const size_t m = std::fread(b.data(), 1, size_t(n > 0 ? n : 1), in);
            // With a 12-byte original and a 10-byte member, the first round reads 10 from each.
            // Next n is 0 and fread returns 1, giving "shorter (10 bytes)". With an 8-byte
            // original, n is 10 and m is 8; the 8 bytes match, and m != n gives "longer (8
            // bytes)".
            if (n <= 0)
            {
                if (m > 0)
                    why = "member is shorter than the original (" + std::to_string(pos) + " bytes)";
                break;
            }
            // same is the length of the common prefix of the first m bytes of both buffers; a
            // mismatch is reported at pos + same.
            const size_t same = size_t(std::mismatch(a.begin(), a.begin() + long(m), b.begin()).first - a.begin());
            if (same < m)
            {
                why = "content differs from the original at byte " + std::to_string(pos + (long long)same);
                break;
            }
            if (m != size_t(n))
            {
                why = "member is longer than the original (" + std::to_string(pos + (long long)m) + " bytes)";
                break;
            }
            pos += n;
        }
    }
    catch (const lang::Throwable& t)
    {
        // Errors of the game's stream, such as a member it cannot open, become the difference
        // text.
        why = t.getMessage().c_str();
    }
    io::FileInputStream::sm_fileBundle = nullptr;
    std::fclose(in);
    return why;
}

int verify(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2)
        usage("verify needs a bundle directory and optionally the source directory");
    const std::string dir = absolutePath(args[0]);
    // SOURCEDIR defaults to the bundle directory, which is where pack puts the bundle when no -o
    // is given.
    const std::string source = absolutePath(args.size() > 1 ? args[1] : args[0]);
    io::FileBundle bundle;
    const std::vector<Entry> entries = loadBundle(dir, bundle);
    int bad = 0;
    for (const Entry& e : entries)
    {
        // Every member is compared and every difference counted before the exit status is decided.
        const std::string why = compareMember(bundle, dir, e, source + "/" + e.member);
        if (!why.empty())
        {
            std::printf("DIFFERS %s: %s\n", e.member.c_str(), why.c_str());
            ++bad;
        }
    }
    if (bad)
    {
        std::printf("%d of %zu members differ\n", bad, entries.size());
        return 1;
    }
    std::printf("verified %zu members\n", entries.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
    {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    // The help forms are handled before the try, print to stdout and exit with 0. A missing
    // command prints to stderr and exits with 2.
    if (command == "--help" || command == "-h" || command == "help")
    {
        std::fputs(USAGE, stdout);
        return 0;
    }
    try
    {
        if (command == "pack")
            return pack(args);
        if (command == "list")
            return list(args);
        if (command == "verify")
            return verify(args);
        std::fprintf(stderr, "zelq-bundle: unknown command %s\n\n%s", command.c_str(), USAGE);
        return 2;
    }
    catch (const Failure& f)
    {
        std::fprintf(stderr, "zelq-bundle: %s\n", f.message.c_str());
        if (f.status == 2)
            std::fputs("Try zelq-bundle --help\n", stderr);
        return f.status;
    }
    catch (const lang::Throwable& t)
    {
        // Errors thrown by the game's library classes, such as FileBundle or the streams, exit
        // with 1 like a Failure.
        std::fprintf(stderr, "zelq-bundle: %s\n", t.getMessage().c_str());
        return 1;
    }
}
