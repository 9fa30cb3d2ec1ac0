// zelq-sprites: packs a folder of pictures into one sheet image and its sprite sheet file,
// writes composite sprite sets from a text description, and lists what such files hold.
#include <game/ChunkReader>
#include <game/CompoSpriteSet>
#include <game/SpriteProvider>
#include <game/SpriteSheet>
#include <img/Picture>
#include <img/TextureWriter>
#include <io/IOException>
#include <lang/Format>
#include <lang/Throwable>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Printed to standard output for --help or -h. The exit statuses it lists are the ones main
// returns: 2 for a UsageError, 1 for a Failure or a lang::Throwable.
const char* const USAGE =
    "Usage:\n"
    "  zelq-sprites [OPTIONS] FOLDER SHEETFILE\n"
    "  zelq-sprites --compo DESCRIPTION [--sheet SHEETFILE]... [--version N] COMPOFILE\n"
    "  zelq-sprites --info [--sheet SHEETFILE]... FILE...\n"
    "  zelq-sprites --help\n"
    "\n"
    "Packs every picture of FOLDER (*.png, *.bmp, *.tga, not its subfolders) into one sheet\n"
    "image and writes SHEETFILE, the sprite sheet the game loads with res.createSpriteSheet.\n"
    "Each picture becomes the sprite named after its file (hero.png: \"hero\"). The image is\n"
    "written beside SHEETFILE and named in it by its file name.\n"
    "  -o, --image NAME     the sheet image's file name, ending in .png or .ntx (default:\n"
    "                       SHEETFILE's base name + .png)\n"
    "  -f, --format FORMAT  NTX pixel format (default A8B8G8R8, or B8G8R8 for an opaque sheet):\n"
    "                       a surface format name such as A8B8G8R8, A8R8G8B8, B8G8R8, R5G6B5,\n"
    "                       A4R4G4B4, R4G4B4A4, R5G5B5A1, L8 or A8L8 (zelq-texconv --help)\n"
    "  -p, --padding N      transparent pixels between sprites (default 1)\n"
    "  -e, --extrude N      repeat each sprite's edge pixels N times around it, so that\n"
    "                       scaled or filtered sprites don't take their neighbours' colours\n"
    "                       (default 0)\n"
    "      --max-size N     the largest sheet edge in pixels (default 4096, at most 16384)\n"
    "      --pot            sheet width and height are powers of two\n"
    "      --headerless     the bare body, without the \"ZELQ\" container\n"
    "Pivots: a sprite's pivot is its centre (width / 2, height / 2, rounded down) unless the\n"
    "file FOLDER/pivots.txt gives one: a line \"NAME X Y\" per sprite, X and Y in pixels from\n"
    "the picture's top-left corner; empty lines and lines starting with # are ignored.\n"
    "Packing is deterministic: the same pictures give the same files.\n"
    "\n"
    "--compo writes COMPOFILE, a composite sprite set, from DESCRIPTION, a text of sections:\n"
    "    [NAME]            a composite sprite\n"
    "    SPRITE X Y        a part: SPRITE's pivot at (X, Y) from the composite's pivot,\n"
    "                      drawn in the order given\n"
    "  # starts a comment line. With --sheet, every part's sprite must be in one of the\n"
    "  sheets. --version 2 writes the version-2 chunk (with no extra entries); default 1.\n"
    "\n"
    "--info lists a sprite sheet (its image and sprites: name, x, y, width, height, pivot)\n"
    "or a composite sprite set (each composite and its parts; with --sheet also its size\n"
    "and pivot).\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be read or written, 2 wrong usage.\n"
    "The game's script API reference: /usr/share/doc/skyfowl/api.md (docs/api.md in the\n"
    "source tree).\n";

// Counts and string lengths are signed 16-bit fields in the resource files.
const size_t MAX_FIELD = 32767;

// Thrown for a wrong command line; main prints its message followed by "(see --help)" and exits
// with status 2.
struct UsageError
{
    std::string message;
};

// Thrown when a file can't be read, parsed or packed; main prints only the message and exits with
// status 1.
struct Failure
{
    std::string message;
};

// ---- writing the resource files ----

void put16(std::vector<uint8_t>& out, int v)
{
    // Big-endian, high byte first: 0x1234 is written as 0x12, 0x34. Only the low 16 bits of v are
    // kept, so -1 is written as 0xFF 0xFF, which is how negative pivots and offsets get into the
    // signed fields.
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Big-endian like put16: the shifts 24, 16, 8 and 0 write the most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void putUTF(std::vector<uint8_t>& out, const std::string& s)
{
    // The prefix counts bytes, not characters. Callers check that the string is at most MAX_FIELD
    // bytes before calling, so the count stays a positive signed 16-bit value.
    put16(out, int(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// A "ZELQ" container holding one chunk.
std::vector<uint8_t> container(const char* tag, const std::vector<uint8_t>& chunk)
{
    // Layout: "ZELQ", the container's size, then one chunk made of a 4-byte tag, its length and
    // its bytes. The outer size covers the tag, the length and the chunk bytes: a 10-byte chunk
    // gives 18 there and 26 bytes in all.
    std::vector<uint8_t> out = {'Z', 'E', 'L', 'Q'};
    put32(out, uint32_t(8 + chunk.size()));
    out.insert(out.end(), tag, tag + 4);
    put32(out, uint32_t(chunk.size()));
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

int parseNumber(const std::string& text, const char* what, int low, int high)
{
    char* end = nullptr;
    // Base 10. Leading spaces are accepted by strtol. Trailing characters ("12x"), empty text and
    // values outside low..high all end in a UsageError. For example, --padding 300 against the
    // range 0..256 fails.
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < low || v > high)
        throw UsageError{std::string(what) + " must be a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + text + "\""};
    return int(v);
}

std::string lowerExtension(const std::filesystem::path& path)
{
    // The extension includes its dot and is lowercased, so "HERO.PNG" compares equal to ".png". A
    // name with no extension gives an empty string.
    std::string ext = path.extension().string();
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// ---- packing ----

struct SheetOptions
{
    // A bare file name, checked in run; the image is written in SHEETFILE's folder.
    std::string imageName;
    // Used only when the image name ends in .ntx; formatGiven tells makeSheet whether to choose a
    // format itself.
    img::TextureWriter::Options texture;
    int padding = 1;
    int extrude = 0;
    // Bounds both the sheet's width and its height.
    int maxSize = 4096;
    bool pot = false;
    // Leaves out both the leading version field of the body and the "ZELQ" container.
    bool headerless = false;
};

// One picture to pack. x and y are where the picture itself starts in the sheet, after its
// extruded border; the pivot is in pixels from the picture's top-left corner.
struct Entry
{
    std::string name;
    std::string file;
    img::Picture picture;
    int x = 0;
    int y = 0;
    int pivotX = 0;
    int pivotY = 0;
};

int nextPowerOfTwo(int v)
{
    // Smallest power of two that is at least v: 100 gives 128, 128 stays 128, and 0 or 1 gives 1.
    int p = 1;
    while (p < v)
        p *= 2;
    return p;
}

// Packs rects (w, h) into width columns; returns the height used, or -1 when they don't fit
// below maxHeight.
int packInto(std::vector<stbrp_rect>& rects, int width, int maxHeight)
{
    // stb_rect_pack needs at least as many nodes as the target is wide to place rects without
    // losing columns.
    std::vector<stbrp_node> nodes(static_cast<size_t>(width));
    stbrp_context context;
    stbrp_init_target(&context, width, maxHeight, nodes.data(), width);
    // Skyline bottom-left, sorting by height. It is applied to every trial width, so the result
    // depends only on the rects and the width.
    stbrp_setup_heuristic(&context, STBRP_HEURISTIC_Skyline_BL_sortHeight);
    // A zero result means at least one rect got no place within width x maxHeight, so this width
    // is rejected.
    if (!stbrp_pack_rects(&context, rects.data(), int(rects.size())))
        return -1;
    // The sheet height is the lowest bottom edge among the packed rects.
    int height = 0;
    for (const stbrp_rect& r : rects)
        height = std::max(height, r.y + r.h);
    return height;
}

// Places the entries in the smallest sheet found among a range of widths; returns its size.
void pack(std::vector<Entry>& entries, const SheetOptions& opt, int* sheetWidth, int* sheetHeight)
{
    // Each rect holds the picture, an extruded ring on both sides and the padding once, on its
    // right and bottom. With a 30 x 20 picture, extrude 2 and padding 1, the rect is 35 x 25.
    const int border = 2 * opt.extrude + opt.padding;
    std::vector<stbrp_rect> rects(entries.size());
    // The total area in 64 bits, so many large rects can't overflow it; it seeds the first trial
    // width.
    long long area = 0;
    int widest = 1;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        rects[i].id = int(i);
        rects[i].w = entries[i].picture.width + border;
        rects[i].h = entries[i].picture.height + border;
        area += (long long)rects[i].w * rects[i].h;
        widest = std::max(widest, rects[i].w);
    }
    if (widest > opt.maxSize)
        throw Failure{"a picture is wider than --max-size allows"};
    std::vector<int> widths;
    if (opt.pot)
    {
        // Power-of-two widths from the widest rect up to maxSize. For widest 3000 and --max-size
        // 4000 no width qualifies, and the "don't fit" Failure below follows.
        for (int w = nextPowerOfTwo(widest); w <= opt.maxSize; w *= 2)
            widths.push_back(w);
    }
    else
    {
        // No sheet can be narrower than a square of the total area, nor than the widest rect. An
        // area of 10000 starts at width 100.
        const int start = std::max(widest, int(std::sqrt(double(area))));
        // Each trial is 6.25% wider than the last, truncated to an int: 100, 106, 112 and so on.
        for (double w = start; w <= opt.maxSize; w *= 1.0625)
            widths.push_back(int(w));
        // This makes maxSize the last width tried in every case, even when sqrt(area) is already
        // past it and the loop added nothing.
        if (widths.empty() || widths.back() != opt.maxSize)
            widths.push_back(opt.maxSize);
    }
    long long bestArea = -1;
    std::vector<stbrp_rect> best;
    for (int width : widths)
    {
        // packInto writes positions into the rects, so each width packs its own copy of the
        // unplaced rects.
        std::vector<stbrp_rect> trial = rects;
        int height = packInto(trial, width, opt.maxSize);
        if (height < 0)
            continue;
        if (opt.pot)
            height = nextPowerOfTwo(height);
        // Columns right of the last sprite are not part of the sheet.
        int used = 0;
        // The rightmost edge actually used. Trimming the width to it lets a wide trial that leaves
        // columns empty still win on area.
        for (const stbrp_rect& r : trial)
            used = std::max(used, r.x + r.w);
        const int w = opt.pot ? width : used;
        // Strict less-than keeps the earliest width on a tie, which is part of what makes packing
        // give the same files for the same pictures.
        if (bestArea < 0 || (long long)w * height < bestArea)
        {
            bestArea = (long long)w * height;
            best = trial;
            *sheetWidth = w;
            *sheetHeight = height;
        }
    }
    if (bestArea < 0)
        throw Failure{"the pictures don't fit in a sheet of " + std::to_string(opt.maxSize) + " x " +
                      std::to_string(opt.maxSize) + " pixels"};
    // r.id is the index from before packing, so entries must not be reordered before this step.
    for (const stbrp_rect& r : best)
    {
        // This moves past the extruded ring on the left and top; the padding stays at the rect's
        // right and bottom.
        entries[size_t(r.id)].x = r.x + opt.extrude;
        entries[size_t(r.id)].y = r.y + opt.extrude;
    }
}

// Copies the picture into the sheet at (x, y), its edge pixels repeated extrude times.
void blit(img::Picture& sheet, const img::Picture& p, int x, int y, int extrude)
{
    // Covers the picture and a ring of extrude pixels around it. The source coordinates are
    // clamped to the picture, so with extrude 2, dx = -2 reads column 0, dx = width + 1 reads the
    // last column, and corners repeat the corner pixel.
    for (int dy = -extrude; dy < p.height + extrude; ++dy)
    {
        const int sy = std::min(std::max(dy, 0), p.height - 1);
        for (int dx = -extrude; dx < p.width + extrude; ++dx)
        {
            const int sx = std::min(std::max(dx, 0), p.width - 1);
            sheet.at(x + dx, y + dy) = p.at(sx, sy);
        }
    }
}

std::map<std::string, std::pair<int, int>> readPivots(const std::string& file)
{
    // Maps a sprite name to its pivot. A missing file gives an empty map, so every sprite is
    // centred.
    std::map<std::string, std::pair<int, int>> pivots;
    std::ifstream in(file);
    if (!in)
        return pivots;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
    {
        std::istringstream words(line);
        std::string name, rest;
        int x = 0, y = 0;
        // Blank lines and lines whose first word starts with # are skipped. When a name appears
        // twice, the later line wins.
        if (!(words >> name) || name[0] == '#')
            continue;
        // Exactly three words with two integers: "hero 3" and "hero 3 4 5" both fail, and the
        // error gives the file and line.
        if (!(words >> x >> y) || (words >> rest))
            throw Failure{file + ":" + std::to_string(number) + ": expected \"NAME X Y\""};
        pivots[name] = std::make_pair(x, y);
    }
    return pivots;
}

// Lists the folder's pictures, reads them with their pivots, packs them, draws the sheet, then
// writes the image and the sheet file.
int makeSheet(const std::string& folder, const std::string& sheetFile, SheetOptions opt)
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<fs::path> files;
    // The sheet's own image, when it is written into the folder packed: not a sprite of it.
    const fs::path ownImage = fs::weakly_canonical(fs::path(sheetFile).parent_path() / opt.imageName, error);
    error.clear();
    std::vector<std::string> skipped;
    // The loop stops at the first iteration error; that error is thrown only after the skipped
    // names are printed.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const std::string ext = lowerExtension(it->path());
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        // Subfolders are reported as skipped. Non-regular files, pivots.txt and names starting
        // with a dot are passed over in silence.
        if (it->is_directory(ignored))
            skipped.push_back(name + "/: subfolders are not packed");
        else if (!it->is_regular_file(ignored) || name == "pivots.txt" || (!name.empty() && name[0] == '.'))
            continue;
        else if (fs::weakly_canonical(it->path(), ignored) == ownImage)
            continue;
        else if (ext == ".png" || ext == ".bmp" || ext == ".tga")
        {
            // The sprite is named after the file, and named again in pivots.txt and --compo
            // descriptions, whose words are separated by spaces.
            if (it->path().stem().string().find_first_of(" \t") != std::string::npos)
                throw Failure{it->path().string() + ": a sprite's name cannot hold spaces (pivots.txt and --compo "
                                                    "descriptions could not name it): rename the file"};
            files.push_back(it->path());
        }
        else if (ext == ".jpg" || ext == ".jpeg")
            skipped.push_back(name + ": JPEG is not read; convert it to PNG");
        else
            skipped.push_back(name + ": not a picture (*.png, *.bmp, *.tga)");
    }
    // Sorted so the report doesn't depend on the order the directory lists its entries in.
    std::sort(skipped.begin(), skipped.end());
    for (const std::string& s : skipped)
        std::fprintf(stderr, "zelq-sprites: skipped %s\n", s.c_str());
    if (error)
        throw Failure{folder + ": " + error.message()};
    if (files.empty())
        throw Failure{folder + ": no pictures (*.png, *.bmp, *.tga)"};
    // A fixed input order gives fixed rect ids and therefore a deterministic packing.
    std::sort(files.begin(), files.end());

    const auto pivots = readPivots((fs::path(folder) / "pivots.txt").string());
    std::vector<Entry> entries;
    std::map<std::string, std::string> seen;
    for (size_t i = 0; i < files.size(); ++i)
    {
        Entry e;
        e.file = files[i].string();
        e.name = files[i].stem().string();
        // hero.png and hero.bmp would both be "hero". Because files are sorted, the message names
        // the file that came first.
        if (seen.count(e.name))
            throw Failure{e.file + ": sprite \"" + e.name + "\" is also made from " + seen[e.name]};
        seen[e.name] = e.file;
        if (e.name.size() > MAX_FIELD)
            throw Failure{e.file + ": the name is too long for a sprite"};
        try
        {
            e.picture = img::Picture::read(e.file.c_str());
        }
        catch (const lang::Throwable& t)
        {
            throw Failure{e.file + ": " + t.getMessage().c_str()};
        }
        if (e.picture.width <= 0 || e.picture.height <= 0)
            throw Failure{e.file + ": the picture is empty"};
        const auto pivot = pivots.find(e.name);
        // Default pivot is the centre rounded down: a 31 x 20 picture gets 15, 10.
        e.pivotX = pivot != pivots.end() ? pivot->second.first : e.picture.width / 2;
        e.pivotY = pivot != pivots.end() ? pivot->second.second : e.picture.height / 2;
        // Pivots are written as signed 16-bit fields, and pivots.txt may give any int.
        if (e.pivotX < -32768 || e.pivotX > 32767 || e.pivotY < -32768 || e.pivotY > 32767)
            throw Failure{e.file + ": the pivot is out of range"};
        entries.push_back(std::move(e));
        // Progress every 100 pictures, shown only for folders of 200 or more.
        if (files.size() >= 200 && (i + 1) % 100 == 0)
            std::fprintf(stderr, "zelq-sprites: read %zu of %zu pictures\n", i + 1, files.size());
    }
    // A pivots.txt name with no picture fails rather than being ignored, so a misspelt name is not
    // lost.
    for (const auto& p : pivots)
    {
        if (!seen.count(p.first))
            throw Failure{(fs::path(folder) / "pivots.txt").string() + ": no picture for sprite \"" + p.first + "\""};
    }

    int width = 0, height = 0;
    // pack only fills x and y, by index; blit then copies each picture plus its extruded ring to
    // those places.
    pack(entries, opt, &width, &height);
    img::Picture sheet(width, height, 0);
    for (const Entry& e : entries)
        blit(sheet, e.picture, e.x, e.y, opt.extrude);

    // The body: image name, then the sprites in name order.
    std::vector<uint8_t> body;
    // Version 1 of the sheet body; it is left out under --headerless.
    if (!opt.headerless)
        put16(body, 1);
    putUTF(body, opt.imageName);
    put16(body, int(entries.size()));
    // This sort must follow pack, which addressed entries by index; the file lists sprites by
    // name.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& e : entries)
    {
        putUTF(body, e.name);
        // Six signed 16-bit fields per sprite: position, size and pivot.
        for (int v : {e.x, e.y, e.picture.width, e.picture.height, e.pivotX, e.pivotY})
            put16(body, v);
    }
    if (entries.size() > MAX_FIELD)
        throw Failure{folder + ": more than 32767 pictures"};

    const fs::path imagePath = fs::path(sheetFile).parent_path() / opt.imageName;
    std::vector<uint8_t> image;
    if (lowerExtension(imagePath) == ".ntx")
    {
        // Without -f an opaque sheet is written without alpha, as B8G8R8.
        if (!opt.texture.formatGiven)
            opt.texture.format = sheet.hasTransparency() ? gr::SurfaceFormat::SURFACE_A8B8G8R8
                                                         : gr::SurfaceFormat::SURFACE_B8G8R8;
        image = img::TextureWriter::ntx({sheet}, opt.texture);
    }
    else
        image = img::TextureWriter::png(sheet);
    // The image is written before the sheet file; run refuses a sheet file with the image's own
    // name, which would overwrite it.
    img::TextureWriter::writeFile(imagePath.string(), image);
    img::TextureWriter::writeFile(sheetFile, opt.headerless ? body : container("SPRT", body));
    return 0;
}

// ---- composite sprite sets ----

// Sprites by name from the sheets given with --sheet; without sheets any name is a sprite of
// no size.
class SheetSprites : public game::SpriteProvider
{
public:
    // m_any is a sheet with no file. Without --sheet it collects the size-0 sprites that any name
    // resolves to.
    explicit SheetSprites(const std::vector<std::string>& sheets) : m_any(new game::SpriteSheet(nullptr))
    {
        for (const std::string& file : sheets)
            m_sheets.push_back(new game::SpriteSheet(nullptr, file.c_str()));
    }

    // Searches the sheets from the last given to the first, so when two sheets hold the same name
    // the later one wins. With sheets, an unknown name gives nullptr; without them, each name gets
    // one placeholder sprite that is reused on later lookups.
    game::Sprite* getSprite(const lang::String& name) override
    {
        for (auto it = m_sheets.rbegin(); it != m_sheets.rend(); ++it)
        {
            if (game::Sprite* sprite = (*it)->getSprite(name))
                return sprite;
        }
        if (!m_sheets.empty())
            return nullptr;
        game::Sprite* sprite = m_any->getSprite(name);
        return sprite ? sprite : m_any->addSprite(name, 0, 0, 0, 0, 0, 0);
    }

    // Parts are checked against sheets, and sizes reported, only when at least one --sheet was
    // given.
    bool checks() const { return !m_sheets.empty(); }

private:
    std::vector<lang::Ptr<game::SpriteSheet>> m_sheets;
    lang::Ptr<game::SpriteSheet> m_any;
};

// Parses the description line by line into composites, then writes them as one "COMP" chunk in a
// container. Any error stops it before the file is written.
int makeCompo(const std::string& description, const std::string& output, const std::vector<std::string>& sheets,
              int version)
{
    SheetSprites sprites(sheets);
    std::ifstream in(description);
    if (!in)
        throw Failure{description + ": cannot be read"};
    // offsets holds flat x, y pairs, so part i uses offsets[2 * i] and offsets[2 * i + 1].
    struct Compo
    {
        std::string name;
        std::vector<std::string> parts;
        std::vector<int> offsets;
    };
    std::vector<Compo> compos;
    // The line each composite name was first seen on, used to report a duplicate.
    std::map<std::string, int> firstLine;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
    {
        const std::string where = description + ":" + std::to_string(number) + ": ";
        std::istringstream words(line);
        std::string first, rest;
        if (!(words >> first) || first[0] == '#')
            continue;
        if (first[0] == '[')
        {
            // The header must be one word of at least three characters: "[]" fails, and so does
            // "[a b]", since its first word "[a" has no closing bracket.
            if (first.size() < 3 || first.back() != ']' || (words >> rest))
                throw Failure{where + "expected \"[NAME]\""};
            const std::string name = first.substr(1, first.size() - 2);
            if (name.size() > MAX_FIELD)
                throw Failure{where + "the name is longer than 32767 bytes"};
            // The game keeps the last of a name: the first would vanish without a word.
            const auto seen = firstLine.find(name);
            if (seen != firstLine.end())
                throw Failure{where + "composite \"" + name + "\" is also on line " + std::to_string(seen->second)};
            if (compos.size() == MAX_FIELD)
                throw Failure{where + "more than 32767 composite sprites"};
            firstLine[name] = number;
            compos.push_back(Compo{name, {}, {}});
            continue;
        }
        // Any other line is a part: a sprite name and two integers.
        int x = 0, y = 0;
        if (!(words >> x >> y) || (words >> rest))
            throw Failure{where + "expected \"SPRITE X Y\""};
        if (compos.empty())
            throw Failure{where + "a part before the first \"[NAME]\""};
        if (x < -32768 || x > 32767 || y < -32768 || y > 32767)
            throw Failure{where + "the offset is out of range"};
        if (first.size() > MAX_FIELD)
            throw Failure{where + "the sprite name is longer than 32767 bytes"};
        if (compos.back().parts.size() == MAX_FIELD)
            throw Failure{where + "composite \"" + compos.back().name + "\" has more than 32767 parts"};
        // A name only needs to be in a sheet when sheets were given; otherwise any word is
        // accepted.
        if (sprites.checks() && !sprites.getSprite(first.c_str()))
            throw Failure{where + "no sheet has the sprite \"" + first + "\""};
        compos.back().parts.push_back(first);
        compos.back().offsets.push_back(x);
        compos.back().offsets.push_back(y);
    }
    if (compos.empty())
        throw Failure{description + ": no composite sprites"};
    std::vector<uint8_t> chunk;
    // Chunk layout: version, composite count, then for each composite its name, its part count and
    // its parts as name, x, y.
    put16(chunk, version);
    put16(chunk, int(compos.size()));
    for (const Compo& c : compos)
    {
        // Empty composites are caught at writing time, so a "[NAME]" with no part lines after it
        // fails here with no line number.
        if (c.parts.empty())
            throw Failure{description + ": composite \"" + c.name + "\" has no parts"};
        putUTF(chunk, c.name);
        put16(chunk, int(c.parts.size()));
        for (size_t i = 0; i < c.parts.size(); ++i)
        {
            putUTF(chunk, c.parts[i]);
            put16(chunk, c.offsets[i * 2]);
            put16(chunk, c.offsets[i * 2 + 1]);
        }
        if (version == 2)
            put16(chunk, 0);
    }
    img::TextureWriter::writeFile(output, container("COMP", chunk));
    return 0;
}

// ---- --info ----

bool holdsComposites(const lang::Array<char>& bytes, const std::string& file)
{
    // A headerless body is not a container, so it gives false and is then read as a sprite sheet.
    game::ChunkReader reader(bytes.begin(), bytes.size(), file.c_str());
    if (!reader.isContainer())
        return false;
    game::ChunkReader chunks = reader.openContainer();
    game::ChunkReader body;
    uint32_t tag = 0;
    // Any chunk tagged "COMP" makes the file a composite set, wherever that chunk appears in the
    // container.
    while (chunks.nextChunk(&tag, &body))
    {
        if (tag == game::ChunkReader::tag("COMP"))
            return true;
    }
    return false;
}

void printInfo(const std::string& file, const std::vector<std::string>& sheets)
{
    const lang::Array<char> bytes = game::ChunkReader::readFile(file.c_str());
    game::ChunkReader::expectKind(bytes.begin(), bytes.size(), file.c_str(), "SPRTCOMP",
                                  "a sprite sheet or composite sprite set");
    if (holdsComposites(bytes, file))
    {
        // Without --sheet every part resolves to a placeholder of size 0, so composite sizes and
        // pivots are printed only with sheets.
        SheetSprites sprites(sheets);
        lang::Ptr<game::CompoSpriteSet> set =
            new game::CompoSpriteSet(bytes.begin(), bytes.size(), file.c_str(), &sprites);
        std::vector<std::string> names;
        // Names are collected and sorted so the listing doesn't depend on the set's iteration
        // order.
        for (auto it = set->iterate(); it; it.next())
            names.push_back(it.key().c_str());
        std::sort(names.begin(), names.end());
        std::printf("%s: composite sprite set, %zu composite sprites\n", file.c_str(), names.size());
        for (const std::string& name : names)
        {
            const game::CompoSprite* compo = set->getCompoSprite(name.c_str());
            std::printf("  %s: %d parts", name.c_str(), compo->getPartCount());
            if (sprites.checks())
                std::printf(", %d x %d, pivot %d %d", compo->getWidth(), compo->getHeight(), compo->getPivotX(),
                            compo->getPivotY());
            std::printf("\n");
            for (int i = 0; i < compo->getPartCount(); ++i)
            {
                const game::CompoSprite::Part& part = compo->getPart(i);
                std::printf("    %s %d %d\n", part.spriteName.c_str(), int(part.x), int(part.y));
            }
        }
        return;
    }
    const game::SpriteSheet::Contents contents = game::SpriteSheet::parse(bytes.begin(), bytes.size(), file.c_str());
    // The last record of a name is the sprite.
    std::map<std::string, game::SpriteSheet::Record> sprites;
    for (const game::SpriteSheet::Record& r : contents.records)
        sprites[r.name.c_str()] = r;
    // Used only to mark a headerless sheet in the first line of the listing.
    game::ChunkReader reader(bytes.begin(), bytes.size(), file.c_str());
    std::printf("%s: sprite sheet%s, image %s, %zu sprites\n", file.c_str(),
                reader.isContainer() ? "" : " (headerless)", contents.imageName.c_str(), sprites.size());
    for (const auto& s : sprites)
    {
        const game::SpriteSheet::Record& r = s.second;
        std::printf("  %s %d %d %d x %d pivot %d %d\n", s.first.c_str(), r.x, r.y, r.width, r.height, r.pivotX,
                    r.pivotY);
    }
}

// ---- command line ----

int run(int argc, char** argv)
{
    SheetOptions sheet;
    std::vector<std::string> files;
    std::vector<std::string> sheets;
    std::string compo;
    bool info = false;
    int version = 1;
    // Options may come before or after the file names. An option that takes a value but is last
    // has hasNext false, and then falls through to the "unknown option or missing value" error,
    // since it starts with '-'.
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
        else if (a == "--compo" && hasNext)
            compo = argv[++i];
        else if (a == "--sheet" && hasNext)
            sheets.push_back(argv[++i]);
        else if (a == "--version" && hasNext)
            version = parseNumber(argv[++i], "--version", 1, 2);
        else if ((a == "-o" || a == "--image") && hasNext)
            sheet.imageName = argv[++i];
        else if ((a == "-f" || a == "--format") && hasNext)
        {
            try
            {
                // An unknown format name throws lang::Throwable, which is turned into a usage
                // error so it exits with 2.
                sheet.texture.format = gr::SurfaceFormat(argv[++i]);
            }
            catch (const lang::Throwable& e)
            {
                throw UsageError{e.getMessage().c_str()};
            }
            sheet.texture.formatGiven = true;
        }
        else if ((a == "-p" || a == "--padding") && hasNext)
            sheet.padding = parseNumber(argv[++i], "--padding", 0, 256);
        else if ((a == "-e" || a == "--extrude") && hasNext)
            sheet.extrude = parseNumber(argv[++i], "--extrude", 0, 256);
        else if (a == "--max-size" && hasNext)
            sheet.maxSize = parseNumber(argv[++i], "--max-size", 1, 16384);
        else if (a == "--pot")
            sheet.pot = true;
        else if (a == "--headerless")
            sheet.headerless = true;
        else if (!a.empty() && a[0] == '-')
            throw UsageError{"unknown option or missing value: " + a};
        else
            files.push_back(a);
    }
    // --info takes precedence: --compo and the packing options are ignored in that mode.
    if (info)
    {
        if (files.empty())
            throw UsageError{"--info needs a file"};
        int status = 0;
        // A file that fails is reported and the rest are still listed; any failure makes the
        // status 1.
        for (const std::string& f : files)
        {
            try
            {
                printInfo(f, sheets);
            }
            catch (const lang::Throwable& e)
            {
                // Messages that name the file already need no prefix of it.
                const std::string message = e.getMessage().c_str();
                // Library messages often begin with the file name; only the others get it added,
                // so no line shows the name twice.
                if (message.compare(0, f.size(), f) == 0)
                    std::fprintf(stderr, "zelq-sprites: %s\n", message.c_str());
                else
                    std::fprintf(stderr, "zelq-sprites: %s: %s\n", f.c_str(), message.c_str());
                status = 1;
            }
        }
        return status;
    }
    // When a compo description is given, it is used instead of packing; the one remaining argument
    // is the output.
    if (!compo.empty())
    {
        if (files.size() != 1)
            throw UsageError{"give the COMPOFILE to write"};
        return makeCompo(compo, files[0], sheets, version);
    }
    if (files.size() != 2)
        throw UsageError{"give FOLDER and SHEETFILE"};
    // The default image is named after the sheet file: out/chars.sheet gives chars.png, written in
    // out/.
    if (sheet.imageName.empty())
        sheet.imageName = std::filesystem::path(files[1]).stem().string() + ".png";
    const std::string ext = lowerExtension(sheet.imageName);
    if (ext != ".png" && ext != ".ntx")
        throw UsageError{"the image name must end in .png or .ntx"};
    // Only '/' is checked; the image always goes into SHEETFILE's folder.
    if (sheet.imageName.find('/') != std::string::npos)
        throw UsageError{"the image is written beside the sheet file: give a file name, not a path"};
    // The image is written first: a sheet file of the same name would replace it.
    if (sheet.imageName == std::filesystem::path(files[1]).filename().string())
        throw UsageError{files[1] + " would be both the sheet file and its image: name the sheet file " +
                         std::filesystem::path(files[1]).stem().string() + ".sheet, or the image with -o"};
    return makeSheet(files[0], files[1], sheet);
}

} // namespace

// Turns exceptions into exit statuses: 2 for usage, 1 for file errors, including library
// exceptions not caught further down.
int main(int argc, char** argv)
{
    try
    {
        return run(argc, argv);
    }
    catch (const UsageError& e)
    {
        std::fprintf(stderr, "zelq-sprites: %s (see --help)\n", e.message.c_str());
        return 2;
    }
    catch (const Failure& e)
    {
        std::fprintf(stderr, "zelq-sprites: %s\n", e.message.c_str());
        return 1;
    }
    catch (const lang::Throwable& e)
    {
        std::fprintf(stderr, "zelq-sprites: %s\n", e.getMessage().c_str());
        return 1;
    }
}
