// Core value types against their standard library counterparts.
#include <lang/Format>
#include <lang/HashTable>
#include <lang/String>
#include <io/PropertyParser>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

// Times lang's Hashtable, String and Format against std::unordered_map, std::string and snprintf
// on the same inputs, and times io::PropertyParser on a generated property set. Both key sets are
// built once per process behind function-local statics: stdKeys formats 100,000 std::string keys,
// and langKeys copies those bytes into lang::String, so both tables see the same keys in the same
// order. The put benchmarks build a new table in each iteration. The get benchmarks fill one table
// before the timed loop and time only the lookups. Each string and format pair shares one template
// or one format text, so only the type under test differs.
const int KEY_COUNT = 100000;

std::vector<std::string> makeKeys()
{
    std::vector<std::string> keys;
    keys.reserve(KEY_COUNT);
    char buf[32];
    for (int i = 0; i < KEY_COUNT; ++i)
    {
        // The multiply-and-modulo scatters the numbers so that keys do not arrive in sorted order;
        // for example, i = 2 gives "sprite/15838.png".
        std::snprintf(buf, sizeof(buf), "sprite/%d.png", i * 7919 % 1000003);
        keys.push_back(buf);
    }
    return keys;
}

const std::vector<std::string>& stdKeys()
{
    // The static is built on the first call, which each benchmark makes before its timed loop, so
    // building the keys is never timed.
    static const std::vector<std::string> keys = makeKeys();
    return keys;
}

const std::vector<lang::String>& langKeys()
{
    // Passing the length explicitly copies exactly the bytes of each std::string key.
    static const std::vector<lang::String> keys = [] {
        std::vector<lang::String> k;
        for (const std::string& s : stdKeys())
            k.emplace_back(s.c_str(), int(s.size()));
        return k;
    }();
    return keys;
}

void hashtablePut(benchmark::State& state)
{
    const std::vector<lang::String>& keys = langKeys();
    for (auto _ : state)
    {
        // A new table in each iteration means the time covers growth from empty and the
        // destruction of all entries, not only the puts.
        lang::Hashtable<lang::String, int> table;
        for (int i = 0; i < KEY_COUNT; ++i)
            table.put(keys[size_t(i)], i);
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

void unorderedMapPut(benchmark::State& state)
{
    const std::vector<std::string>& keys = stdKeys();
    for (auto _ : state)
    {
        std::unordered_map<std::string, int> table;
        for (int i = 0; i < KEY_COUNT; ++i)
            table[keys[size_t(i)]] = i;
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

void hashtableGet(benchmark::State& state)
{
    const std::vector<lang::String>& keys = langKeys();
    // The table is filled once outside the timed loop, so only the lookups are measured.
    lang::Hashtable<lang::String, int> table;
    for (int i = 0; i < KEY_COUNT; ++i)
        table.put(keys[size_t(i)], i);
    for (auto _ : state)
    {
        long sum = 0;
        for (const lang::String& key : keys)
            sum += table.get(key);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

void unorderedMapGet(benchmark::State& state)
{
    const std::vector<std::string>& keys = stdKeys();
    std::unordered_map<std::string, int> table;
    for (int i = 0; i < KEY_COUNT; ++i)
        table[keys[size_t(i)]] = i;
    for (auto _ : state)
    {
        long sum = 0;
        for (const std::string& key : keys)
        {
            auto it = table.find(key);
            // The end check keeps the std side's work equal to a lookup that tests for a hit.
            sum += it != table.end() ? it->second : 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

// Pieces of length 1 to 7. With i % 7, 200 appends are 28 full cycles of 28 characters plus
// 1+2+3+4, giving 794 characters in all.
const char* const PIECES[] = {"a", "bc", "def", "ghij", "klmno", "pqrstu", "vwxyz01"};

// The string benchmarks run the same code on lang::String and std::string.
template <class S>
void stringAppend(benchmark::State& state)
{
    for (auto _ : state)
    {
        S s;
        for (int i = 0; i < 200; ++i)
            s.append(PIECES[i % 7]);
        benchmark::DoNotOptimize(s.c_str());
    }
}

template <class S>
void stringShort(benchmark::State& state)
{
    for (auto _ : state)
    {
        S s("level");
        // The result is "level_12.lua", 12 characters built in three steps.
        s.append("_").append("12.lua");
        benchmark::DoNotOptimize(s.c_str());
    }
}

template <class S>
void stringCompare(benchmark::State& state, const std::vector<S>& keys)
{
    for (auto _ : state)
    {
        int sum = 0;
        for (int i = 1; i < 1000; ++i)
            sum += keys[size_t(i)].compare(keys[size_t(i - 1)]) < 0 ? 1 : 0;
        for (int i = 0; i < 1000; ++i)
            sum += keys[size_t(i)] == keys[size_t(i)];
        benchmark::DoNotOptimize(sum);
    }
}

void langStringAppend(benchmark::State& state)
{
    stringAppend<lang::String>(state);
}

void stdStringAppend(benchmark::State& state)
{
    stringAppend<std::string>(state);
}

void langStringShort(benchmark::State& state)
{
    stringShort<lang::String>(state);
}

void stdStringShort(benchmark::State& state)
{
    stringShort<std::string>(state);
}

void langStringCompare(benchmark::State& state)
{
    stringCompare(state, langKeys());
}

void stdStringCompare(benchmark::State& state)
{
    stringCompare(state, stdKeys());
}

void langFormat(benchmark::State& state)
{
    char buf[256];
    int i = 0;
    for (auto _ : state)
    {
        // Because i++ & 255 cycles the score from 1000 to 1255, the formatted text changes between
        // iterations.
        lang::Format f("{0} scored {1} points in {2} s", "player", 1000 + (i++ & 255), 56.5);
        benchmark::DoNotOptimize(f.format(buf, sizeof(buf)));
    }
}

void snprintfFormat(benchmark::State& state)
{
    char buf[256];
    int i = 0;
    for (auto _ : state)
    {
        // The score is passed as a double to match %g; values from 1000 to 1255 print without a
        // fraction, for example "1000".
        benchmark::DoNotOptimize(std::snprintf(buf, sizeof(buf), "%s scored %g points in %g s", "player",
                                               double(1000 + (i++ & 255)), 56.5));
    }
}

void langFormatToString(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state)
    {
        lang::String s = lang::Format("{0} scored {1} points in {2} s", "player", 1000 + (i++ & 255), 56.5);
        benchmark::DoNotOptimize(s.c_str());
    }
}

void snprintfToString(benchmark::State& state)
{
    char buf[256];
    int i = 0;
    for (auto _ : state)
    {
        std::snprintf(buf, sizeof(buf), "%s scored %g points in %g s", "player", double(1000 + (i++ & 255)), 56.5);
        std::string s(buf);
        benchmark::DoNotOptimize(s.c_str());
    }
}

// A property set of 40,000 distinct names in scattered order (particle files are read with it).
void propertyParser40k(benchmark::State& state)
{
    std::string text;
    char line[64];
    for (int i = 0; i < 40000; ++i)
    {
        // The first line written is "key0 = 0", and i = 1 writes "key7919 = 1".
        std::snprintf(line, sizeof(line), "key%d = %d\n", i * 7919 % 40009, i);
        text += line;
    }
    // The text is built once before the timed loop, so each iteration measures only the parse of
    // the whole set.
    const lang::String set(text.c_str(), int(text.size()));
    for (auto _ : state)
    {
        io::PropertyParser parser(set, "bench");
        benchmark::DoNotOptimize(parser.size());
    }
}

} // namespace

BENCHMARK(hashtablePut)->Unit(benchmark::kMillisecond);
BENCHMARK(unorderedMapPut)->Unit(benchmark::kMillisecond);
BENCHMARK(hashtableGet)->Unit(benchmark::kMillisecond);
BENCHMARK(unorderedMapGet)->Unit(benchmark::kMillisecond);
BENCHMARK(langStringAppend);
BENCHMARK(stdStringAppend);
BENCHMARK(langStringShort);
BENCHMARK(stdStringShort);
BENCHMARK(langStringCompare);
BENCHMARK(stdStringCompare);
BENCHMARK(propertyParser40k)->Unit(benchmark::kMillisecond);
BENCHMARK(langFormat);
BENCHMARK(snprintfFormat);
BENCHMARK(langFormatToString);
BENCHMARK(snprintfToString);

BENCHMARK_MAIN();
