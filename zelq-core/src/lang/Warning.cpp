/*
 * Prints each warning to stderr at most once per (kind, name) pair, keeping the pairs already
 * spoken in a process-wide ordered set until reset clears it. once asks said first, so a repeated
 * pair neither prints nor grows the set.
 */
#include <lang/Warning>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace lang
{

namespace
{

using Key = std::pair<std::string, std::string>;

// Compares stored keys with (kind, name) views: the look-up made every frame for a missing
// name allocates nothing.
struct KeyLess
{
    using is_transparent = void;
    using View = std::pair<const char*, const String*>;

    // Orders like std::string: bytes first over the shorter length, then the shorter string first;
    // "ab" against "abc" finds two equal bytes and returns -1. memcmp is skipped when either side
    // is empty.
    static int compare(const std::string& a, const char* b, size_t bLength)
    {
        const size_t n = a.size() < bLength ? a.size() : bLength;
        const int c = n > 0 ? std::memcmp(a.data(), b, n) : 0;
        if (c != 0)
            return c;
        return a.size() < bLength ? -1 : a.size() > bLength ? 1 : 0;
    }
    static int compare(const Key& a, const View& b)
    {
        const int c = compare(a.first, b.first, std::strlen(b.first));
        return c != 0 ? c : compare(a.second, b.second->c_str(), size_t(b.second->length()));
    }

    bool operator()(const Key& a, const Key& b) const { return a < b; }
    bool operator()(const Key& a, const View& b) const { return compare(a, b) < 0; }
    // The set may call the comparator with the View on either side, so both mixed orders are
    // needed.
    bool operator()(const View& a, const Key& b) const { return compare(b, a) > 0; }
};

std::set<Key, KeyLess>& spoken()
{
    static std::set<Key, KeyLess> keys;
    return keys;
}

} // namespace

bool Warning::once(const char* kind, const String& name, const String& text)
{
    if (said(kind, name))
        return false;
    spoken().emplace(std::string(kind), std::string(name.c_str(), size_t(name.length())));
    std::fprintf(stderr, "warning: %s\n", text.c_str());
    std::fflush(stderr);
    return true;
}

bool Warning::said(const char* kind, const String& name)
{
    const auto& keys = spoken();
    return keys.find(KeyLess::View(kind, &name)) != keys.end();
}

void Warning::reset()
{
    spoken().clear();
}

} // lang
