// zelq-texts: compiles a spreadsheet's table of texts (TSV or CSV, UTF-8) into the game's text
// group file, and writes such a file back as a table.
#include <game/ChunkReader>
#include <game/TextGroupSet>
#include <io/AppDataOutputStream>
#include <io/FileInputStream>
#include <lang/Array>
#include <lang/Throwable>
#include <lang/UTFConverter>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

// Shown by --help on standard output; a usage error prints only a short pointer to it.
const char* const USAGE =
    "Usage:\n"
    "  zelq-texts [--strict] [--csv|--tsv] TABLE OUT     compile a table into a text group file\n"
    "  zelq-texts --check [--strict] [--csv|--tsv] TABLE  check a table, write nothing\n"
    "  zelq-texts --dump [--csv] FILE [OUT]              a text group file back as a table\n"
    "  zelq-texts --info FILE                            languages and text count of a file\n"
    "  zelq-texts --help\n"
    "\n"
    "TABLE is UTF-8 text as a spreadsheet exports it: a header row \"id\" followed by one\n"
    "column per language (\"id,en_EN,fi_FI\"), then one row per text id. Fields may be\n"
    "quoted with \"...\" (\"\" inside stands for one quote); quoted fields may hold the\n"
    "separator and line breaks. The separator is a tab for .tsv files, a comma for .csv files,\n"
    "otherwise a tab when the header row holds one; --csv and --tsv choose it outright.\n"
    "Empty rows are skipped.\n"
    "\n"
    "Each problem is reported with its row (the header is row 1). A duplicate id, a row with\n"
    "more or fewer fields than the header, an empty id, a duplicate language or malformed UTF-8\n"
    "fails. A missing translation (an empty cell) is a warning: the text of the first language\n"
    "is used instead (the id when that is empty too); with --strict it fails.\n"
    "\n"
    "--dump writes TSV (CSV with --csv) to OUT or to standard output, ids in file order.\n"
    "Files are written to a temporary name and renamed into place when complete.\n"
    "Exit status: 0 success, 1 a bad table or file (the messages say where), 2 wrong usage.\n"
    "The game's script API reference: /usr/share/doc/skyfowl/api.md (docs/api.md in the\n"
    "source tree).\n";

// A file that is not what the command needs; exit status 1.
struct Failure
{
    std::string message;
};

// Each Failure ends main with exit status 1, with its message on standard error.
[[noreturn]] void fail(const std::string& message)
{
    throw Failure{message};
}

// Reads the whole file in one call sized by available(), and a short read fails rather than
// parsing half a table. An empty file gives an empty string without a read.
std::string readFile(const std::string& path)
{
    io::FileInputStream in(path.c_str());
    std::string bytes(size_t(in.available()), '\0');
    if (!bytes.empty() && in.read(&bytes[0], int(bytes.size())) != int(bytes.size()))
        fail("cannot read all of " + path);
    return bytes;
}

// Checked before writing, because putU16 keeps only the low 16 bits of a larger value.
const size_t MAX_COUNT = 32767;  // counts are 16-bit signed in the file
const size_t MAX_STRING = 32767; // and so are string lengths

// Decodes one code point at a time, and any sequence the decoder refuses makes the whole string
// invalid. An empty string is valid.
bool validUtf8(const std::string& s)
{
    lang::UTFConverter utf8(lang::UTFConverter::UTF8);
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p < end)
    {
        int used = 0;
        int cp = 0;
        if (!utf8.decode(p, end, &used, &cp))
            return false;
        p += used;
    }
    return true;
}

struct Row
{
    int number = 0; // 1-based, the row's first line
    // Cells as written: untrimmed, with the quotes removed. Rows may differ in field count.
    std::vector<std::string> fields;
};

// Splits a spreadsheet export into rows of fields (RFC 4180 quoting, CR LF or LF endings).
std::vector<Row> parseTable(const std::string& text, char separator, const std::string& path)
{
    std::vector<Row> rows;
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; // byte order mark
    // Counts physical lines, and newlines inside quoted fields advance it too, so the row after a
    // two-line quoted cell still reports its true first line.
    int line = 1;
    while (i < text.size())
    {
        Row row;
        row.number = line;
        std::string field;
        bool endOfRow = false;
        // Each pass reads one field: a separator continues the row, and a line end or the end of
        // the text ends it. So "a,b," yields three fields, the last one empty.
        while (!endOfRow)
        {
            field.clear();
            if (i < text.size() && text[i] == '"')
            {
                ++i;
                for (;;)
                {
                    if (i >= text.size())
                        fail(path + ":" + std::to_string(row.number) + ": quoted field not closed");
                    // A doubled quote inside a quoted field stands for one quote: "say ""hi"""
                    // becomes say "hi".
                    if (text[i] == '"')
                    {
                        if (i + 1 < text.size() && text[i + 1] == '"')
                        {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (text[i] == '\n')
                        ++line;
                    field += text[i++];
                }
                // Only a separator or a line end may follow the closing quote, so "ab"c fails
                // instead of being joined.
                if (i < text.size() && text[i] != separator && text[i] != '\n' && text[i] != '\r')
                    fail(path + ":" + std::to_string(row.number) + ": text after a closing quote");
            }
            else
            {
                // Unquoted fields stop at CR too, so CR LF and bare LF both end a row without
                // leaving a CR in the last field.
                while (i < text.size() && text[i] != separator && text[i] != '\n' && text[i] != '\r')
                    field += text[i++];
            }
            row.fields.push_back(field);
            if (i < text.size() && text[i] == separator)
            {
                ++i;
                continue;
            }
            // Takes CR, LF or CR LF as one line end. A blank line therefore becomes a row with one
            // empty field, which blank() later skips.
            if (i < text.size() && text[i] == '\r')
                ++i;
            if (i < text.size() && text[i] == '\n')
                ++i;
            ++line;
            endOfRow = true;
        }
        rows.push_back(row);
    }
    return rows;
}

// True when every field is empty, which includes rows of separators only, such as ",,,".
bool blank(const Row& row)
{
    for (const std::string& f : row.fields)
    {
        if (!f.empty())
            return false;
    }
    return true;
}

// Strips spaces and tabs from both ends. It is used for ids and language names only; texts keep
// their spaces.
std::string trimmed(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// texts[l][i] is the text of ids[i] in languages[l], so each inner vector has exactly as many
// entries as ids.
struct Table
{
    std::vector<std::string> languages;
    std::vector<std::string> ids;
    std::vector<std::vector<std::string>> texts; // [language][id]
};

// Validates the header strictly and fails at once on any header fault. Problems in data rows are
// collected so that all of them are reported in one Failure. A missing translation counts in
// *warnings, unless strict makes it a problem.
Table compileTable(const std::string& path, int forcedSeparator, bool strict, int* warnings)
{
    const std::string text = readFile(path);
    // A forced separator wins, and 0 means choose one: by extension, else a tab when the first
    // line holds one. So "id\ten\tfi" is tab-separated and "id,en,fi" comma-separated.
    char separator = char(forcedSeparator);
    if (!separator)
    {
        const size_t dot = path.rfind('.');
        const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
        if (ext == ".tsv" || ext == ".TSV")
            separator = '\t';
        else if (ext == ".csv" || ext == ".CSV")
            separator = ',';
        else
            separator = text.substr(0, text.find('\n')).find('\t') != std::string::npos ? '\t' : ',';
    }
    const std::vector<Row> rows = parseTable(text, separator, path);
    auto where = [&](int row) { return path + ":" + std::to_string(row) + ": "; };
    if (rows.empty() || blank(rows[0]))
        fail(path + ":1: no header row (\"id\" and one column per language)");
    const Row& header = rows[0];
    if (trimmed(header.fields[0]) != "id")
        fail(where(1) + "the header row must start with \"id\", not \"" + header.fields[0] + "\"");
    Table table;
    std::map<std::string, int> firstRow;
    std::vector<std::string> problems;
    for (size_t c = 1; c < header.fields.size(); ++c)
    {
        const std::string language = trimmed(header.fields[c]);
        // An empty last header cell comes from a trailing separator and is dropped. An empty cell
        // anywhere else fails, so "id,en,,fi" is refused.
        if (language.empty())
        {
            if (c + 1 == header.fields.size())
                break; // a trailing separator
            fail(where(1) + "column " + std::to_string(c + 1) + " has no language name");
        }
        // The game reads the names back as 16-bit-length UTF-8, and "ALL" stands for every
        // language when texts are loaded.
        if (!validUtf8(language))
            fail(where(1) + "column " + std::to_string(c + 1) + ": the language name is malformed UTF-8");
        if (language.size() > MAX_STRING)
            fail(where(1) + "column " + std::to_string(c + 1) + ": a language name longer than 32767 bytes");
        if (language == "ALL")
            fail(where(1) + "column " + std::to_string(c + 1) +
                 ": \"ALL\" cannot be a language: the game loads every language by that name");
        for (const std::string& l : table.languages)
        {
            if (l == language)
                fail(where(1) + "language " + language + " is given twice");
        }
        table.languages.push_back(language);
    }
    if (table.languages.empty())
        fail(where(1) + "no language columns");
    if (table.languages.size() > MAX_COUNT)
        fail(where(1) + "too many languages");
    // Includes the id column: two languages mean three fields per row.
    const size_t columns = table.languages.size() + 1;
    table.texts.resize(table.languages.size());
    for (size_t r = 1; r < rows.size(); ++r)
    {
        const Row& row = rows[r];
        if (blank(row))
            continue;
        std::vector<std::string> fields = row.fields;
        // Spreadsheets may pad rows with empty cells to their widest row.
        while (fields.size() > columns && fields.back().empty())
            fields.pop_back();
        // With header "id,en,fi", the row "a,x" and the row "a,x,y,z" are reported. The row
        // "a,x,y,," is trimmed to three fields and accepted.
        if (fields.size() != columns)
        {
            problems.push_back(where(row.number) + std::to_string(fields.size()) + " fields, the header has " +
                               std::to_string(columns));
            continue;
        }
        const std::string id = trimmed(fields[0]);
        if (id.empty())
        {
            problems.push_back(where(row.number) + "empty id");
            continue;
        }
        // The first bad field stops the row's checks, so a row reports at most one UTF-8 or length
        // problem.
        bool bad = false;
        for (const std::string& f : fields)
        {
            if (!validUtf8(f))
            {
                problems.push_back(where(row.number) + "malformed UTF-8");
                bad = true;
                break;
            }
            if (f.size() > MAX_STRING)
            {
                problems.push_back(where(row.number) + "a text longer than 32767 bytes");
                bad = true;
                break;
            }
        }
        if (bad)
            continue;
        // The first row with an id wins, and later rows with it are reported along with that first
        // row.
        const auto seen = firstRow.find(id);
        if (seen != firstRow.end())
        {
            problems.push_back(where(row.number) + "duplicate id " + id + " (first on row " +
                               std::to_string(seen->second) + ")");
            continue;
        }
        firstRow[id] = row.number;
        table.ids.push_back(id);
        for (size_t l = 0; l < table.languages.size(); ++l)
        {
            std::string t = fields[l + 1];
            if (t.empty())
            {
                const std::string message =
                    where(row.number) + "missing " + table.languages[l] + " translation of " + id;
                if (strict)
                {
                    problems.push_back(message);
                }
                else
                {
                    std::fprintf(stderr, "zelq-texts: warning: %s\n", message.c_str());
                    ++*warnings;
                }
                // fields[1] is the first language's text. For the first language itself that cell
                // is the empty one, so the id is used. For example, "greet" with en empty and fi
                // "Hei" gets en "greet"; with en "Hi" and fi empty, fi gets "Hi".
                t = !fields[1].empty() ? fields[1] : id;
            }
            table.texts[l].push_back(t);
        }
    }
    // Collected as a problem too, so it is listed together with the row problems.
    if (table.ids.size() > MAX_COUNT)
        problems.push_back(path + ": too many text ids (at most 32767)");
    if (!problems.empty())
    {
        // Each problem after the first goes on its own line with the tool's prefix, since main
        // adds the prefix only to the first.
        std::string all;
        for (const std::string& p : problems)
            all += (all.empty() ? "" : "\nzelq-texts: ") + p;
        fail(all);
    }
    return table;
}

// ---- the text group file ----

void putU16(std::string& out, unsigned v)
{
    // Big-endian, high byte first: 0x1234 becomes 12 34, and only the low 16 bits of v are kept.
    out += char(v >> 8 & 0xFF);
    out += char(v & 0xFF);
}

// Two big-endian halves: 0x00010203 becomes 00 01 02 03.
void putU32(std::string& out, uint32_t v)
{
    putU16(out, v >> 16);
    putU16(out, v & 0xFFFF);
}

// A 16-bit byte length, then the raw UTF-8 bytes with no terminator: "fi" becomes 00 02 'f' 'i'.
void putUTF(std::string& out, const std::string& s)
{
    putU16(out, unsigned(s.size()));
    out += s;
}

// The tag is exactly four bytes, followed by the 32-bit length of data. An "LDAT" chunk with 6
// bytes of data takes 14 bytes.
void putChunk(std::string& out, const char* tag, const std::string& data)
{
    out.append(tag, 4);
    putU32(out, uint32_t(data.size()));
    out += data;
}

// A 16-bit count, then each string by putUTF: ["en"] becomes 00 01 00 02 'e' 'n'.
std::string stringList(const std::vector<std::string>& list)
{
    std::string data;
    putU16(data, unsigned(list.size()));
    for (const std::string& s : list)
        putUTF(data, s);
    return data;
}

// The file is "ZELQ", then the 32-bit size of the rest, then a TEXT chunk. That chunk holds
// version 1, the LDAT language list, the LIDS id list and one TXGP chunk per language in LDAT
// order. TXGP chunks carry no count or ids; their strings match LIDS by position, so every
// language needs an entry for every id.
std::string textGroupFile(const Table& table)
{
    std::string text;
    putU16(text, 1); // version
    putChunk(text, "LDAT", stringList(table.languages));
    putChunk(text, "LIDS", stringList(table.ids));
    for (const std::vector<std::string>& group : table.texts)
    {
        std::string data;
        for (const std::string& s : group)
            putUTF(data, s);
        putChunk(text, "TXGP", data);
    }
    std::string body;
    putChunk(body, "TEXT", text);
    std::string file = "ZELQ";
    putU32(file, uint32_t(body.size()));
    return file + body;
}

// Writes to a temporary that commit() puts in place. If write throws, the stream is destroyed
// uncommitted and the file at path stays as it was.
void writeFile(const std::string& path, const std::string& data)
{
    io::AtomicFileOutputStream out(path.c_str());
    out.write(data.data(), int(data.size()));
    out.commit();
}

// ---- reading a file back ----

Table readTextGroupFile(const std::string& path)
{
    // The whole file is read into memory, and each reader below parses it from that buffer.
    const std::string bytes = readFile(path);
    const lang::String name(path.c_str());
    game::ChunkReader::expectKind(bytes.data(), int(bytes.size()), name, "TEXT", "a texts file");
    Table table;
    const lang::Array<lang::String> languages =
        game::TextGroupSet::readLanguages(bytes.data(), int(bytes.size()), name);
    for (int l = 0; l < languages.size(); ++l)
    {
        table.languages.push_back(languages[l].c_str());
        lang::Array<lang::String> ids;
        lang::Ptr<game::TextGroup> group =
            game::TextGroupSet::readGroup(bytes.data(), int(bytes.size()), name, l, &ids);
        if (!group)
            fail(path + ": no texts for language " + table.languages.back());
        // Ids come from the first language's group, and later languages are looked up by those
        // ids. This keeps every texts vector aligned with table.ids, as tableText expects.
        if (l == 0)
        {
            for (const lang::String& id : ids)
                table.ids.push_back(id.c_str());
        }
        table.texts.emplace_back();
        for (const std::string& id : table.ids)
            table.texts.back().push_back(group->getString(id.c_str()).c_str());
    }
    return table;
}

// Quotes a field only when it holds a quote, CR, LF or the separator, and doubles the inner
// quotes. With ',' the text a,"b" becomes "a,""b""". So parseTable reads the output back to the
// same cells.
std::string field(const std::string& s, char separator)
{
    if (s.find_first_of(std::string("\"\r\n") + separator) == std::string::npos)
        return s;
    std::string quoted = "\"";
    for (char c : s)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Writes the "id" header with the languages, then one line per id in file order. Every row ends in
// LF only.
std::string tableText(const Table& table, char separator)
{
    std::string out = "id";
    for (const std::string& l : table.languages)
        out += separator + field(l, separator);
    out += '\n';
    for (size_t i = 0; i < table.ids.size(); ++i)
    {
        out += field(table.ids[i], separator);
        for (const std::vector<std::string>& group : table.texts)
            out += separator + field(group[i], separator);
        out += '\n';
    }
    return out;
}

// Prints only a pointer to --help, not the usage text.
int usage()
{
    std::fprintf(stderr, "zelq-texts: wrong arguments (see --help)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // The last of --dump, --info or --check wins, and the mode is that word with its two dashes
    // cut.
    std::string mode = "compile";
    bool strict = false;
    int separator = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
    {
        // A lone "-" fails the option test below and is taken as a file.
        const std::string a = argv[i];
        if (a == "--help" || a == "-h")
        {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (a == "--dump" || a == "--info" || a == "--check")
            mode = a.substr(2);
        else if (a == "--strict")
            strict = true;
        else if (a == "--csv")
            separator = ',';
        else if (a == "--tsv")
            separator = '\t';
        else if (a.size() > 1 && a[0] == '-')
            return usage();
        else
            files.push_back(a);
    }
    try
    {
        int warnings = 0;
        // Each mode needs its own file count. Any other mix, such as compile with one file, falls
        // to usage() and status 2.
        if (mode == "compile" && files.size() == 2)
        {
            const Table table = compileTable(files[0], separator, strict, &warnings);
            writeFile(files[1], textGroupFile(table));
            return 0;
        }
        if (mode == "check" && files.size() == 1)
        {
            const Table table = compileTable(files[0], separator, strict, &warnings);
            std::printf("%s: %zu languages, %zu texts, %d missing translations\n", files[0].c_str(),
                        table.languages.size(), table.ids.size(), warnings);
            return 0;
        }
        if (mode == "dump" && (files.size() == 1 || files.size() == 2))
        {
            // Writes TSV unless --csv was given; --tsv and no choice both give tabs.
            const std::string text = tableText(readTextGroupFile(files[0]), separator == ',' ? ',' : '\t');
            if (files.size() == 2)
                writeFile(files[1], text);
            else if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
                fail("cannot write to standard output");
            // A failing flush of standard output gives status 1 even after fwrite succeeded.
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (mode == "info" && files.size() == 1)
        {
            const Table table = readTextGroupFile(files[0]);
            std::printf("%s: %zu texts\n", files[0].c_str(), table.ids.size());
            for (size_t l = 0; l < table.languages.size(); ++l)
                std::printf("  %s\n", table.languages[l].c_str());
            return 0;
        }
        return usage();
    }
    catch (const Failure& f)
    {
        // Both kinds of failure print one prefixed message and leave through status 1.
        std::fprintf(stderr, "zelq-texts: %s\n", f.message.c_str());
    }
    catch (const lang::Throwable& t)
    {
        std::fprintf(stderr, "zelq-texts: %s\n", t.getMessage().c_str());
    }
    // Reached only after a caught failure, because every successful path returns earlier.
    return 1;
}
