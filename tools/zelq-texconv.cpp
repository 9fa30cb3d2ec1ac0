// zelq-texconv: converts a picture (PNG, BMP, TGA, or an NTX/PVR texture) into the engine's
// NTX texture file or a PVR file, and tells what an image file holds.
#include <gr/SurfaceFormat>
#include <img/ImageReader>
#include <img/Picture>
#include <img/TextureWriter>
#include <io/FileInputStream>
#include <io/FileOutputStream>
#include <io/IOException>
#include <lang/Format>
#include <lang/Throwable>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

using gr::SurfaceFormat;

// Printed whole by --help on standard output, and by main on standard error after the message of a
// usage error.
const char* const USAGE =
    "Usage:\n"
    "  zelq-texconv [-f FORMAT] [-p [COLOURS]] [-c] [-m] [--version N] INPUT OUTPUT\n"
    "  zelq-texconv --info FILE...\n"
    "  zelq-texconv --help\n"
    "\n"
    "Converts INPUT (PNG, BMP, TGA, NTX or PVR) into OUTPUT, an NTX texture or, when OUTPUT\n"
    "ends in .pvr, a PVR texture. The picture is read as the game reads it.\n"
    "  -f, --format FORMAT   surface format of the pixels (of the palette entries with -p),\n"
    "                        a name of the format table such as R5G6B5, A4R4G4B4 or\n"
    "                        ETC1_RGB_4BPP; default A8B8G8R8 for pictures with transparent\n"
    "                        pixels, else B8G8R8 (the formats textures keep, loaded without\n"
    "                        conversion)\n"
    "  -p, --palette [N]     NTX only: 8-bit indices into a palette of at most N colours\n"
    "                        (2 to 256, default 256); more colours are reduced by median cut\n"
    "  -c, --compress        NTX only: Huffman-compress everything after the header\n"
    "  -m, --mips            add the mip chain down to 1x1 (box filter)\n"
    "      --version N       NTX version to write, 259 or 260 (default 260)\n"
    "PVR files take A8R8G8B8, A8B8G8R8, B8G8R8, R5G6B5, R4G4B4A4, R5G5B5A1, L8, A8L8 and\n"
    "ETC1_RGB_4BPP; NTX files every format the pixel converter writes, and ETC1_RGB_4BPP.\n"
    "\n"
    "--info prints, for each FILE, its type, size, pixel format, palette and mip levels.\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be read or written, 2 wrong usage.\n"
    "The game's script API reference: /usr/share/doc/skyfowl/api.md (docs/api.md in the\n"
    "source tree).\n";

// Thrown for bad arguments or for a format the chosen output can't hold. main turns it into exit
// status 2 and prints the usage text, while lang::Throwable failures give status 1 and their
// message only.
struct UsageError
{
    std::string message;
};

using img::Picture;
using img::TextureWriter;
typedef TextureWriter::Options Options;

// Only the characters of s are lowered, so suffix must be written in lower case: "Map.PVR" matches
// ".pvr", but a suffix ".PVR" would never match.
bool endsWith(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i])
            return false;
    }
    return true;
}

// Reads INPUT as the first level and settles the surface format. It then checks the options
// against the output type, builds the mip chain if asked and hands all levels to TextureWriter.
// Each rejection throws UsageError, and these checks run after the input has already been read.
int convert(const std::string& input, const std::string& output, Options opt)
{
    // The output type comes from the extension alone: "out.PVR" gives a PVR file, "out.ntx" an NTX
    // file, and anything else is a usage error.
    const bool pvr = endsWith(output, ".pvr");
    if (!pvr && !endsWith(output, ".ntx"))
        throw UsageError{"OUTPUT must end in .ntx or .pvr"};
    std::vector<Picture> levels;
    levels.push_back(Picture::read(input.c_str()));
    // With -p the default is A8B8G8R8 whether or not the picture has transparent pixels. Without
    // -p, only a picture with transparent pixels gets the alpha format.
    if (!opt.formatGiven)
        opt.format = opt.paletteColours || levels[0].hasTransparency() ? SurfaceFormat::SURFACE_A8B8G8R8
                                                                       : SurfaceFormat::SURFACE_B8G8R8;
    // ETC1 goes to NTX without the convertible() check that other formats must pass, and it is
    // refused for palette entries below.
    const bool etc1 = opt.format == SurfaceFormat::SURFACE_ETC1_RGB_4BPP;
    if (pvr)
    {
        if (opt.paletteColours || opt.compress)
            throw UsageError{"--palette and --compress are for NTX files"};
        // pvrCode is negative for formats that have no PVR code, which rejects them here.
        if (TextureWriter::pvrCode(opt.format) < 0)
            throw UsageError{std::string("PVR files can't hold ") + opt.format.toString()};
    }
    else if (!etc1 && (!opt.format.convertible() || opt.format.isPalette()))
        throw UsageError{std::string("NTX pixels can't be written as ") + opt.format.toString()};
    // Palette entries must be whole bytes and at most 32 bits: a 16-bit R5G6B5 entry passes, while
    // a 4-bit format or ETC1 fails.
    if (opt.paletteColours && (etc1 || opt.format.bitsPerPixel() > 32 || opt.format.bitsPerPixel() % 8))
        throw UsageError{std::string("palette entries can't be ") + opt.format.toString()};
    if (opt.mips)
    {
        // Levels are appended until the last one is 1x1, so the loop relies on halved() keeping a
        // side of 1 at 1.
        while (levels.back().width > 1 || levels.back().height > 1)
            levels.push_back(levels.back().halved());
    }
    // The builder makes the whole file image from all levels and the options, and writeFile stores
    // it.
    TextureWriter::writeFile(output, pvr ? TextureWriter::pvr(levels, opt) : TextureWriter::ntx(levels, opt));
    return 0;
}

// ---- --info ----

void printInfo(const std::string& path)
{
    // The stream is opened first, so a missing file throws before anything is printed. fileSize is
    // taken before the header is read, while the whole file is still ahead.
    io::FileInputStream in(path.c_str());
    const int fileSize = in.available();
    const img::ImageReader::FileType type = img::ImageReader::getFileType(path.c_str());
    std::string extra;
    // The fields are read as little-endian 16-bit values: bytes 0-1 are the version, 8-9 the
    // palette entry count, and 10-11 the flags, where bit value 2 marks compression and 4 a mip
    // chain. For example, flag bytes 06 00 add ", compressed, mip chain".
    if (type == img::ImageReader::TYPE_NTX)
    {
        // The header fields the reader does not keep.
        uint8_t h[14] = {};
        // A file shorter than 14 bytes simply prints no extra details.
        if (in.read(h, 14) == 14)
        {
            const int flags = h[10] | h[11] << 8;
            char text[128];
            std::snprintf(text, sizeof(text), " version %d%s%s", h[0] | h[1] << 8, (flags & 2) ? ", compressed" : "",
                          (flags & 4) ? ", mip chain" : "");
            extra = text;
            const int paletteCount = h[8] | h[9] << 8;
            if (paletteCount)
            {
                std::snprintf(text, sizeof(text), "%d", paletteCount);
                extra += std::string(", palette of ") + text + " entries";
            }
        }
        // Rewinds, so the ImageReader parses the file from its first byte.
        in.seek(0, io::InputStream::FROM_START);
    }
    // Indexed by the reader's file type, so the order must follow the ImageReader::FileType
    // values.
    static const char* const NAMES[] = {"unknown", "BMP", "TGA", "JPG", "DDS", "PSD", "PNG", "PCX",
                                        "PNM",     "GIF", "TIF", "NTX", "PVR", "WAV", "MP3", "HGR"};
    lang::Ptr<img::ImageReader> reader = new img::ImageReader(&in, type);
    std::printf("%s: %s%s, %d bytes\n", path.c_str(), NAMES[type], extra.c_str(), fileSize);
    std::printf("  size: %dx%d\n", reader->width(), reader->height());
    std::printf("  format: %s\n", reader->format().toString());
    if (reader->paletteFormat() != SurfaceFormat::SURFACE_UNKNOWN)
        std::printf("  palette format: %s\n", reader->paletteFormat().toString());
    std::printf("  mip levels: %d\n", reader->mipLevels());
    if (reader->surfaceCount() != reader->mipLevels())
        std::printf("  surfaces: %d\n", reader->surfaceCount());
}

// Parses every argument first, then either prints --info for each file or converts exactly two. A
// later option overrides an earlier one, and --help returns at once wherever it appears.
int run(int argc, char** argv)
{
    Options opt;
    std::vector<std::string> files;
    bool info = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasNext = i + 1 < argc;
        if (a == "--help" || a == "-h")
        {
            std::fputs(USAGE, stdout);
            return 0;
        }
        else if (a == "--info")
            info = true;
        else if ((a == "-f" || a == "--format") && hasNext)
        {
            // Reached only when another argument follows. A trailing "-f" falls through to the
            // unknown-option branch and becomes a usage error.
            try
            {
                // The SurfaceFormat constructor throws for a name outside its table, and the
                // message is rethrown as a usage error so the exit status is 2.
                opt.format = SurfaceFormat(argv[++i]);
            }
            catch (const lang::Throwable& e)
            {
                throw UsageError{e.getMessage().c_str()};
            }
            opt.formatGiven = true;
        }
        else if (a == "-p" || a == "--palette")
        {
            opt.paletteColours = 256;
            // The count is optional and is taken only when the next argument starts with a digit.
            // "-p 16 in.png out.ntx" gives 16 colours, and "-p in.png out.ntx" gives 256.
            if (hasNext && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9')
            {
                opt.paletteColours = std::atoi(argv[++i]);
                if (opt.paletteColours < 2 || opt.paletteColours > 256)
                    throw UsageError{"a palette has 2 to 256 colours"};
            }
        }
        else if (a == "-c" || a == "--compress")
            opt.compress = true;
        else if (a == "-m" || a == "--mips")
            opt.mips = true;
        else if (a == "--version" && hasNext)
        {
            // atoi yields 0 for a non-number, and the check rejects it like any value other than
            // 259 or 260.
            opt.version = std::atoi(argv[++i]);
            if (opt.version != 259 && opt.version != 260)
                throw UsageError{"the NTX version is 259 or 260"};
        }
        else if (!a.empty() && a[0] == '-')
            throw UsageError{"unknown option " + a};
        else
            files.push_back(a);
    }
    // In --info mode the conversion options are parsed but ignored. A bad file prints its error
    // and sets status 1, and the remaining files are still shown.
    if (info)
    {
        if (files.empty())
            throw UsageError{"--info needs a file"};
        int status = 0;
        for (const std::string& f : files)
        {
            try
            {
                printInfo(f);
            }
            catch (const lang::Throwable& e)
            {
                std::fprintf(stderr, "zelq-texconv: %s\n", e.getMessage().c_str());
                status = 1;
            }
        }
        return status;
    }
    // Needs exactly two plain arguments: one or three files is a usage error.
    if (files.size() != 2)
        throw UsageError{"give INPUT and OUTPUT"};
    return convert(files[0], files[1], opt);
}

} // namespace

// A usage error exits with 2 and the full usage text. Any other lang::Throwable, such as a read or
// write failure, exits with 1 and its message.
int main(int argc, char** argv)
{
    try
    {
        return run(argc, argv);
    }
    catch (const UsageError& e)
    {
        std::fprintf(stderr, "zelq-texconv: %s\n\n%s", e.message.c_str(), USAGE);
        return 2;
    }
    catch (const lang::Throwable& e)
    {
        std::fprintf(stderr, "zelq-texconv: %s\n", e.getMessage().c_str());
        return 1;
    }
}
