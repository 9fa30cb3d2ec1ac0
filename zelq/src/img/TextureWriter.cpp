// NTX, PVR and PNG files of pictures, for the content tools.
#include <img/TextureWriter>
#include <io/FileOutputStream>
#include <io/IOException>
#include <lang/Format>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <queue>
#include <unordered_map>

namespace img
{

using gr::SurfaceFormat;

namespace
{

// ---- palette ----

// Median cut: split the box with the widest channel range at its median until there are
// enough boxes; each box's colour is the mean of its colours, weighted by pixel count.
std::vector<uint32_t> medianCut(const std::unordered_map<uint32_t, int>& histogram, int colours)
{
    // One distinct colour and the number of pixels that have it.
    struct Entry
    {
        uint32_t colour;
        int count;
    };
    // A set of colours. range and widest hold the largest channel spread and which channel it is
    // in (0 = lowest byte), as last set by measure().
    struct Box
    {
        std::vector<Entry> entries;
        int range = 0;
        int widest = 0;
        void measure()
        {
            range = -1;
            for (int c = 0; c < 4; ++c)
            {
                int lo = 255, hi = 0;
                for (const Entry& e : entries)
                {
                    lo = std::min(lo, Picture::channel(e.colour, c * 8));
                    hi = std::max(hi, Picture::channel(e.colour, c * 8));
                }
                // The strict comparison lets the first channel win ties. An empty box keeps range
                // at -1, but splits never leave a box empty.
                if (hi - lo > range)
                {
                    range = hi - lo;
                    widest = c;
                }
            }
        }
    };
    std::vector<Box> boxes(1);
    for (const auto& h : histogram)
        boxes[0].entries.push_back({h.first, h.second});
    boxes[0].measure();
    // Splitting stops at colours boxes, or earlier when no box has any spread.
    while (int(boxes.size()) < colours)
    {
        // Picks the box with the widest range, taking the first one on ties.
        size_t pick = 0;
        for (size_t i = 1; i < boxes.size(); ++i)
        {
            if (boxes[i].range > boxes[pick].range)
                pick = i;
        }
        Box& box = boxes[pick];
        // The picked box has the largest range, so when it cannot be split, no other box can
        // either. The palette then has fewer than colours entries.
        if (box.range <= 0 || box.entries.size() < 2)
            break;
        const int shift = box.widest * 8;
        std::sort(box.entries.begin(), box.entries.end(),
                  [shift](const Entry& a, const Entry& b) { return Picture::channel(a.colour, shift) < Picture::channel(b.colour, shift); });
        long total = 0;
        for (const Entry& e : box.entries)
            total += e.count;
        size_t cut = 0;
        // The cut advances while the colours before it plus the next one hold at most half the
        // pixels. For counts 1, 1, 1, 5 (total 8) it stops at 3, so the lower box keeps three
        // colours and the upper box keeps the colour with 5 pixels.
        for (long seen = 0; cut < box.entries.size() - 1 && seen + box.entries[cut].count <= total / 2; ++cut)
            seen += box.entries[cut].count;
        // For counts 5, 1, 1, 1 the loop stops at 0, so the cut is forced to 1. It never passes
        // size − 1, so both boxes keep at least one colour.
        cut = std::max<size_t>(cut, 1);
        Box upper;
        upper.entries.assign(box.entries.begin() + long(cut), box.entries.end());
        // The lower half is finished before push_back, which may reallocate boxes and invalidate
        // the box reference.
        box.entries.resize(cut);
        box.measure();
        upper.measure();
        boxes.push_back(std::move(upper));
    }
    std::vector<uint32_t> palette;
    for (const Box& box : boxes)
    {
        // Each box gives the count-weighted mean of its colours, rounded. n is never 0 because no
        // box is empty.
        double sum[4] = {0, 0, 0, 0};
        double n = 0;
        for (const Entry& e : box.entries)
        {
            for (int c = 0; c < 4; ++c)
                sum[c] += double(Picture::channel(e.colour, c * 8)) * e.count;
            n += e.count;
        }
        uint32_t colour = 0;
        for (int c = 0; c < 4; ++c)
            colour |= uint32_t(int(sum[c] / n + 0.5)) << (c * 8);
        palette.push_back(colour);
    }
    return palette;
}

// Counts colours over all levels so that every level shares one palette. If the distinct colours
// fit, they become the palette as they are, sorted by value; otherwise median cut chooses at most
// colours entries.
std::vector<uint32_t> makePalette(const std::vector<Picture>& levels, int colours)
{
    std::unordered_map<uint32_t, int> histogram;
    for (const Picture& p : levels)
    {
        for (uint32_t c : p.pixels)
            ++histogram[c];
    }
    if (int(histogram.size()) <= colours)
    {
        std::vector<uint32_t> exact;
        for (const auto& h : histogram)
            exact.push_back(h.first);
        std::sort(exact.begin(), exact.end());
        return exact;
    }
    return medianCut(histogram, colours);
}

// ---- ETC1 ----

const int ETC1_MODIFIERS[8][4] = {
    {2, 8, -2, -8},     {5, 17, -5, -17},   {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60}, {24, 80, -24, -80}, {33, 106, -33, -106}, {47, 183, -47, -183},
};

int clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The best table and per-pixel modifiers for the pixels of one half block around base.
long fitHalf(const uint32_t* block, const int* members, const int* base, int* table, int* selectors)
{
    // Tries all eight modifier rows. Each pixel takes the modifier with the smallest squared error
    // over shifts 16, 8 and 0 (red, green, blue), ignoring alpha. The row with the lowest total is
    // kept, the first one on ties, with its eight selectors.
    long bestError = -1;
    for (int t = 0; t < 8; ++t)
    {
        long error = 0;
        int chosen[8];
        for (int i = 0; i < 8; ++i)
        {
            const uint32_t p = block[members[i]];
            long best = -1;
            for (int k = 0; k < 4; ++k)
            {
                long e = 0;
                for (int c = 0; c < 3; ++c)
                {
                    const int d = clamp255(base[c] + ETC1_MODIFIERS[t][k]) - Picture::channel(p, 16 - 8 * c);
                    e += long(d) * d;
                }
                if (best < 0 || e < best)
                {
                    best = e;
                    chosen[i] = k;
                }
            }
            error += best;
        }
        if (bestError < 0 || error < bestError)
        {
            bestError = error;
            *table = t;
            std::copy(chosen, chosen + 8, selectors);
        }
    }
    return bestError;
}

// Encodes the 4x4 pixels of block (row by row) into 8 bytes: both split directions, each with
// the individual (4-bit) and, when the halves are close, the differential (5-bit) colours.
void encodeETC1Block(const uint32_t* block, uint8_t* out)
{
    // Tries the four combinations of flip and diff. out is rewritten whenever a combination beats
    // the best error so far, so it ends with the best one. The first individual-mode attempt is
    // always valid, so out is always written.
    long bestError = -1;
    for (int flip = 0; flip < 2; ++flip)
    {
        int members[2][8];
        int n[2] = {0, 0};
        for (int y = 0; y < 4; ++y)
        {
            for (int x = 0; x < 4; ++x)
            {
                // flip 0 splits the block into left and right 2×4 halves; flip 1 splits it into
                // top and bottom halves.
                const int half = flip ? (y >= 2) : (x >= 2);
                members[half][n[half]++] = y * 4 + x;
            }
        }
        double mean[2][3];
        for (int h = 0; h < 2; ++h)
        {
            for (int c = 0; c < 3; ++c)
            {
                int sum = 0;
                for (int i = 0; i < 8; ++i)
                    sum += Picture::channel(block[members[h][i]], 16 - 8 * c);
                mean[h][c] = sum / 8.0;
            }
        }
        for (int diff = 0; diff < 2; ++diff)
        {
            int q[2][3];
            int base[2][3];
            bool valid = true;
            for (int h = 0; h < 2; ++h)
            {
                for (int c = 0; c < 3; ++c)
                {
                    if (diff)
                    {
                        // Differential mode quantises the mean to 5 bits and expands it by
                        // repeating the top bits: q 16 → 128 | 4 = 132, q 31 → 255.
                        q[h][c] = int(mean[h][c] * 31 / 255 + 0.5);
                        base[h][c] = (q[h][c] << 3) | (q[h][c] >> 2);
                    }
                    else
                    {
                        q[h][c] = int(mean[h][c] * 15 / 255 + 0.5);
                        // Individual mode quantises to 4 bits and expands by ×17: q 8 → 136, q 15
                        // → 255.
                        base[h][c] = q[h][c] * 17;
                    }
                }
            }
            // Differential mode is used only when every channel of half 1 lies within −4..3 of
            // half 0, so the difference fits in three signed bits.
            for (int c = 0; diff && c < 3; ++c)
                valid = valid && q[1][c] - q[0][c] >= -4 && q[1][c] - q[0][c] <= 3;
            if (!valid)
                continue;
            int table[2];
            int selectors[2][8];
            const long error = fitHalf(block, members[0], base[0], &table[0], selectors[0]) +
                               fitHalf(block, members[1], base[1], &table[1], selectors[1]);
            if (bestError >= 0 && error >= bestError)
                continue;
            bestError = error;
            for (int c = 0; c < 3; ++c)
                out[c] = diff ? uint8_t(q[0][c] << 3 | ((q[1][c] - q[0][c]) & 7)) : uint8_t(q[0][c] << 4 | q[1][c]);
            // Holds the modifier rows of both halves, then the diff bit and the flip bit.
            out[3] = uint8_t(table[0] << 5 | table[1] << 2 | diff << 1 | flip);
            uint32_t indices = 0;
            for (int h = 0; h < 2; ++h)
            {
                for (int i = 0; i < 8; ++i)
                {
                    const int x = members[h][i] % 4;
                    const int y = members[h][i] / 4;
                    // Selector bits run column by column (x × 4 + y). The high selector bit goes
                    // 16 bits above the low one, and the word is stored most significant byte
                    // first.
                    const int bit = x * 4 + y;
                    const uint32_t k = uint32_t(selectors[h][i]);
                    indices |= (k >> 1) << (bit + 16) | (k & 1) << bit;
                }
            }
            for (int i = 0; i < 4; ++i)
                out[4 + i] = uint8_t(indices >> (24 - 8 * i));
        }
    }
}

std::vector<uint8_t> encodeETC1(const Picture& p)
{
    // The block count is rounded up and is at least one per side: widths 1 to 4 give 1 block, 5
    // gives 2.
    const int bw = (std::max(p.width, 4) + 3) / 4;
    const int bh = (std::max(p.height, 4) + 3) / 4;
    std::vector<uint8_t> out(size_t(bw) * size_t(bh) * 8);
    uint8_t* o = out.data();
    for (int by = 0; by < bh; ++by)
    {
        for (int bx = 0; bx < bw; ++bx, o += 8)
        {
            // Pixels outside the picture repeat its edge.
            uint32_t block[16];
            for (int y = 0; y < 4; ++y)
            {
                for (int x = 0; x < 4; ++x)
                {
                    // Clamping repeats the last row and column in blocks that overhang the
                    // picture.
                    const int sx = std::min(p.width - 1, bx * 4 + x);
                    const int sy = std::min(p.height - 1, by * 4 + y);
                    block[y * 4 + x] = p.pixels[size_t(sy) * size_t(p.width) + size_t(sx)];
                }
            }
            encodeETC1Block(block, o);
        }
    }
    return out;
}

// ---- pixel data ----

std::vector<uint8_t> encodePixels(const Picture& p, SurfaceFormat format, const std::vector<uint32_t>* palette)
{
    // There are three outputs: ETC1 blocks, one palette index byte per pixel, or a conversion of
    // the A8R8G8B8 rows into format. ETC1 is checked first, so for ETC1 any palette is ignored
    // here.
    if (format == SurfaceFormat::SURFACE_ETC1_RGB_4BPP)
        return encodeETC1(p);
    if (palette)
    {
        // Nearest palette entry per distinct colour.
        std::unordered_map<uint32_t, uint8_t> index;
        std::vector<uint8_t> out(p.pixels.size());
        for (size_t i = 0; i < p.pixels.size(); ++i)
        {
            const uint32_t c = p.pixels[i];
            auto it = index.find(c);
            if (it == index.end())
            {
                // The nearest entry is found by squared distance over all four channels, with ties
                // going to the lowest index. The result is cached per distinct colour, so each
                // colour searches the palette only once.
                uint8_t best = 0;
                long bestDist = -1;
                for (size_t k = 0; k < palette->size(); ++k)
                {
                    long dist = 0;
                    for (int s = 0; s < 32; s += 8)
                    {
                        const long d = Picture::channel(c, s) - Picture::channel((*palette)[k], s);
                        dist += d * d;
                    }
                    if (bestDist < 0 || dist < bestDist)
                    {
                        bestDist = dist;
                        best = uint8_t(k);
                    }
                }
                it = index.emplace(c, best).first;
            }
            out[i] = it->second;
        }
        return out;
    }
    // The buffer size comes from format, and the pitch is width × bits per pixel / 8, with rows
    // packed without padding.
    std::vector<uint8_t> out(size_t(format.getMemoryUsage(p.width, p.height)));
    const int pitch = int(int64_t(p.width) * format.bitsPerPixel() / 8);
    format.copyRect(out.data(), pitch, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_A8R8G8B8, p.pixels.data(),
                    p.width * 4, SurfaceFormat(), nullptr, p.width, p.height);
    return out;
}

// ---- Huffman compression of the NTX payload ----

void put16(std::vector<uint8_t>& out, int v)
{
    // Writes the low 16 bits, little-endian.
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Writes four bytes, little-endian.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Code lengths of a Huffman code for the symbol frequencies (0 for absent symbols), at most
// maxLength bits: while the tree is too deep the frequencies are flattened and it is rebuilt.
std::vector<int> codeLengths(std::vector<uint64_t> freq, int maxLength)
{
    const size_t n = freq.size();
    std::vector<int> lengths(n, 0);
    for (;;)
    {
        struct Node
        {
            uint64_t weight;
            int left, right;
        };
        std::vector<Node> nodes;
        typedef std::pair<uint64_t, int> Item;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
        for (size_t s = 0; s < n; ++s)
        {
            if (freq[s])
            {
                // A leaf has left −1 and keeps its symbol in right.
                nodes.push_back({freq[s], -1, int(s)});
                queue.push({freq[s], int(nodes.size() - 1)});
            }
        }
        // A single symbol gets length 1, because the decoder reads at least one bit per code.
        if (nodes.size() == 1)
        {
            lengths[size_t(nodes[0].right)] = 1;
            return lengths;
        }
        // Ties on weight go to the lower node index, so the same frequencies always give the same
        // tree.
        while (queue.size() > 1)
        {
            const Item a = queue.top();
            queue.pop();
            const Item b = queue.top();
            queue.pop();
            nodes.push_back({a.first + b.first, a.second, b.second});
            queue.push({a.first + b.first, int(nodes.size() - 1)});
        }
        // Depths by walking down from the root.
        std::vector<std::pair<int, int>> stack = {{int(nodes.size() - 1), 0}};
        int deepest = 0;
        while (!stack.empty())
        {
            const std::pair<int, int> top = stack.back();
            stack.pop_back();
            const Node& node = nodes[size_t(top.first)];
            // A leaf's depth is its code length.
            if (node.left < 0)
            {
                lengths[size_t(node.right)] = top.second;
                deepest = std::max(deepest, top.second);
            }
            else
            {
                stack.push_back({node.left, top.second + 1});
                stack.push_back({node.right, top.second + 1});
            }
        }
        if (deepest <= maxLength)
            return lengths;
        // Halving with +1 narrows the gaps between frequencies and keeps every present symbol
        // present (1000 → 501, 1 → 1). The loop repeats until the deepest leaf fits maxLength.
        for (uint64_t& f : freq)
        {
            if (f)
                f = f / 2 + 1;
        }
    }
}

std::vector<uint8_t> compressPayload(const std::vector<uint8_t>& payload, uint32_t* symbolCount)
{
    // Bytes pair little-endian into 16-bit symbols: 0x34, 0x12 → 0x1234. An odd last byte gets a
    // high byte of 0.
    std::vector<uint16_t> symbols((payload.size() + 1) / 2);
    for (size_t i = 0; i < payload.size(); ++i)
        symbols[i / 2] = uint16_t(symbols[i / 2] | payload[i] << ((i & 1) * 8));
    *symbolCount = uint32_t(symbols.size());

    std::vector<uint64_t> freq(65536, 0);
    for (uint16_t s : symbols)
        ++freq[s];
    if (symbols.empty())
        freq[0] = 1; // a table with one code keeps the block well-formed
    // 24 bits is below the decoder's MAX_CODE_LENGTH of 32.
    const std::vector<int> lengths = codeLengths(freq, 24);

    // Canonical codes: by length, then by symbol value.
    std::vector<int> order;
    for (int s = 0; s < 65536; ++s)
    {
        if (lengths[size_t(s)])
            order.push_back(s);
    }
    // order is already ascending by symbol, so a stable sort by length gives the
    // length-then-symbol order that the decoder rebuilds.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return lengths[size_t(a)] < lengths[size_t(b)]; });
    std::vector<uint32_t> codes(65536, 0);
    uint32_t code = 0;
    // Each code is the previous one plus 1, shifted left by the growth in length. Lengths A 1, B
    // 2, C 2 give A 0, B 10, C 11.
    for (size_t i = 0; i < order.size(); ++i)
    {
        if (i > 0)
        {
            code = code + 1;
            code <<= lengths[size_t(order[i])] - lengths[size_t(order[i - 1])];
        }
        codes[size_t(order[i])] = code;
    }

    std::vector<uint8_t> out;
    // Table entries: a length and its symbol count (split where a count exceeds 16 bits).
    std::vector<std::pair<int, int>> entries;
    for (size_t i = 0; i < order.size();)
    {
        const int len = lengths[size_t(order[i])];
        size_t j = i;
        // Runs of one length are split at 65535 symbols so that each count fits in put16.
        while (j < order.size() && lengths[size_t(order[j])] == len && j - i < 65535)
            ++j;
        entries.push_back({len, int(j - i)});
        i = j;
    }
    out.push_back(uint8_t(entries.size()));
    for (const auto& e : entries)
    {
        out.push_back(uint8_t(e.first));
        put16(out, e.second);
    }
    // Symbols are written in canonical order, grouped to match the table entries.
    for (int s : order)
        put16(out, s);

    uint64_t bits = 0;
    for (uint16_t s : symbols)
        bits += uint64_t(lengths[s]);
    // The decoder reads the bit count as 32 bits.
    if (bits > 0xffffffffu)
        throw io::IOException("Too much data to compress");
    put32(out, uint32_t(bits));
    const size_t start = out.size();
    out.resize(start + size_t((bits + 7) / 8), 0);
    uint64_t pos = 0;
    for (uint16_t s : symbols)
    {
        const int len = lengths[s];
        // Each code goes out most significant bit first. Stream bit pos lands in byte pos / 8 at
        // bit pos % 8, the order the decoder reads.
        for (int b = len - 1; b >= 0; --b, ++pos)
        {
            if ((codes[s] >> b) & 1)
                out[start + size_t(pos >> 3)] = uint8_t(out[start + size_t(pos >> 3)] | 1 << (pos & 7));
        }
    }
    return out;
}

} // namespace

// ---- writers ----

void TextureWriter::writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Written next to the target and renamed into place, so that a failure leaves no half file.
    const std::string temp = path + ".tmp";
    {
        // The scope closes the stream before the rename.
        io::FileOutputStream out(temp.c_str());
        out.write(bytes.data(), int(bytes.size()));
    }
    // If the rename fails, the temporary file is removed and an IOException is thrown.
    if (std::rename(temp.c_str(), path.c_str()) != 0)
    {
        std::remove(temp.c_str());
        throw io::IOException(lang::Format("Failed to write {0}", path.c_str()));
    }
}

// Writes seven 16-bit header fields, then the payload, or when compressing a 32-bit symbol count
// and the Huffman block. levels must not be empty. The flags are 2 for compression and 4 for mips,
// and the level count is written as 0 without mips.
std::vector<uint8_t> TextureWriter::ntx(const std::vector<Picture>& levels, const Options& opt)
{
    std::vector<uint8_t> payload;
    int paletteCount = 0;
    if (opt.paletteColours)
    {
        const std::vector<uint32_t> palette = makePalette(levels, opt.paletteColours);
        paletteCount = int(palette.size());
        // Palette entries are stored in opt.format as a paletteCount × 1 row, ahead of every
        // level's index bytes.
        std::vector<uint8_t> entries(size_t(opt.format.getMemoryUsage(paletteCount, 1)));
        opt.format.copyPixels(entries.data(), SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_A8R8G8B8, palette.data(),
                              SurfaceFormat(), nullptr, paletteCount);
        payload = entries;
        for (const Picture& p : levels)
        {
            const std::vector<uint8_t> px = encodePixels(p, opt.format, &palette);
            payload.insert(payload.end(), px.begin(), px.end());
        }
    }
    else
    {
        for (const Picture& p : levels)
        {
            const std::vector<uint8_t> px = encodePixels(p, opt.format, nullptr);
            payload.insert(payload.end(), px.begin(), px.end());
        }
    }

    std::vector<uint8_t> out;
    put16(out, opt.version);
    put16(out, levels[0].width);
    put16(out, levels[0].height);
    put16(out, opt.format.type());
    put16(out, paletteCount);
    put16(out, (opt.compress ? 2 : 0) | (opt.mips ? 4 : 0));
    put16(out, opt.mips ? int(levels.size()) : 0);
    if (opt.compress)
    {
        uint32_t count = 0;
        // count is the symbol count that ntx::decode must be given to restore the payload.
        const std::vector<uint8_t> block = compressPayload(payload, &count);
        put32(out, count);
        out.insert(out.end(), block.begin(), block.end());
    }
    else
        out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Returns −1 for any format not listed. The listed formats map back through support::pvrFormat to
// the same format.
int TextureWriter::pvrCode(SurfaceFormat f)
{
    switch (f.type())
    {
    case SurfaceFormat::SURFACE_R4G4B4A4: return 16;
    case SurfaceFormat::SURFACE_R5G5B5A1: return 17;
    case SurfaceFormat::SURFACE_A8B8G8R8: return 18;
    case SurfaceFormat::SURFACE_R5G6B5: return 19;
    case SurfaceFormat::SURFACE_B8G8R8: return 21;
    case SurfaceFormat::SURFACE_L8: return 22;
    case SurfaceFormat::SURFACE_A8L8: return 23;
    case SurfaceFormat::SURFACE_A8R8G8B8: return 26;
    case SurfaceFormat::SURFACE_ETC1_RGB_4BPP: return 54;
    default: return -1;
    }
}

// The header stores height before width, the mip count as levels − 1, and the format code with a
// high flag bit when the format has alpha. levels must not be empty. Every level is encoded
// without a palette.
std::vector<uint8_t> TextureWriter::pvr(const std::vector<Picture>& levels, const Options& opt)
{
    std::vector<uint8_t> data;
    for (const Picture& p : levels)
    {
        const std::vector<uint8_t> px = encodePixels(p, opt.format, nullptr);
        data.insert(data.end(), px.begin(), px.end());
    }
    std::vector<uint8_t> out;
    put32(out, 52);
    put32(out, uint32_t(levels[0].height));
    put32(out, uint32_t(levels[0].width));
    put32(out, uint32_t(levels.size() - 1));
    put32(out, uint32_t(pvrCode(opt.format)) | (opt.format.hasAlpha() ? 0x8000u : 0u));
    put32(out, uint32_t(data.size()));
    put32(out, uint32_t(opt.format.bitsPerPixel()));
    for (int c = 0; c < 4; ++c)
        put32(out, opt.format.getChannelMask(c));
    out.insert(out.end(), {'P', 'V', 'R', '!'});
    put32(out, 1);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

namespace
{

// The io pointer is the vector set by png_set_write_fn, so the output is appended to it.
void appendPng(png_structp png, png_bytep data, png_size_t size)
{
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Nothing is buffered, so there is nothing to flush.
void flushPng(png_structp)
{
}

// The error pointer is the 256-byte buffer in png(), and snprintf truncates the message to fit it.
void pngError(png_structp png, png_const_charp message)
{
    // Back through libpng's own unwinding: a C++ exception must not cross its frames.
    std::snprintf(static_cast<char*>(png_get_error_ptr(png)), 256, "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp)
{
}

} // namespace

// Converts A8R8G8B8 pixels into 8-bit RGBA rows and encodes them as a non-interlaced PNG in
// memory.
std::vector<uint8_t> TextureWriter::png(const Picture& picture)
{
    std::vector<uint8_t> out;
    // RGBA rows, made before libpng's set-up so that nothing of ours needs unwinding there.
    std::vector<uint8_t> rgba(size_t(picture.width) * size_t(picture.height) * 4);
    for (size_t i = 0; i < picture.pixels.size(); ++i)
    {
        const uint32_t c = picture.pixels[i];
        // Red comes from bits 16–23, green from 8–15, blue from 0–7, and alpha from the top byte.
        rgba[i * 4 + 0] = uint8_t(c >> 16);
        rgba[i * 4 + 1] = uint8_t(c >> 8);
        rgba[i * 4 + 2] = uint8_t(c);
        rgba[i * 4 + 3] = uint8_t(c >> 24);
    }
    std::vector<png_bytep> rows(size_t(picture.height));
    for (int y = 0; y < picture.height; ++y)
        rows[size_t(y)] = rgba.data() + size_t(y) * size_t(picture.width) * 4;

    char error[256] = "";
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info)
    {
        png_destroy_write_struct(&png, nullptr);
        throw io::IOException("Out of memory while writing a PNG file");
    }
    // The longjmp from pngError lands here. The structures are freed, and the exception is thrown
    // from this frame with the stored message.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        throw io::IOException(lang::Format("Failed to write a PNG file: {0}", error));
    }
    png_set_write_fn(png, &out, appendPng, flushPng);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    // rows point into rgba, which has to live until this call returns.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // img
