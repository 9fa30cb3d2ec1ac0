/*
 * Exercises lang::Hashtable and HashtableIterator: the string hash, the sequence of bucket counts
 * as the table grows, defaults for absent keys, chain order under put and remove, release of held
 * values, iteration, and an assertion abort. ModelTable restates the table's bucket and chain
 * bookkeeping with std containers. A seeded random run of puts and removes drives both the model
 * and the real table through CoarseHash, and the test compares the key orders that keysInOrder
 * reads off the iterator.
 */
#include "LangTestSupport.h"
#include <lang/HashTable>
#include <lang/OutOfMemoryException>
#include <lang/Ptr>
#include <gtest/gtest.h>
#include <deque>
#include <memory>
#include <random>
#include <vector>

using lang::Hash;
using lang::Hashtable;
using lang::HashtableIterator;
using lang::String;

namespace
{

// The header path as the C library's assertion message spells it, fed to assertionText for the
// death test.
const char* const TABLE_PATH = "../../../zelq-core/include/lang/HashTable";

typedef Hashtable<unsigned int, int> UIntTable;

// Eight keys share every hash value, so they collide at every table size.
class CoarseHash
{
public:
    // Keys 0 to 7 hash to 0, 8 to 15 hash to 1, and so on.
    unsigned operator()(unsigned key) const { return key / 8; }
};

template <class H>
std::vector<unsigned> keysInOrder(const Hashtable<unsigned int, int, H>& t)
{
    std::vector<unsigned> keys;
    for (HashtableIterator<unsigned int, int, H> it(t); it; it.next())
        keys.push_back(it.key());
    return keys;
}


// The table's documented bookkeeping, written the plain way: every bucket is its own entry
// followed by its chain.
class ModelTable
{
public:
    void put(unsigned key, int value)
    {
        // The check runs before the key is looked up, so even overwriting an existing key can grow
        // the table. The first put finds threshold 0 and creates 37 buckets.
        if (m_entries + 1 >= m_threshold)
            grow();
        Entry& e = claim(m_buckets, key);
        if (!e.used)
        {
            e.used = true;
            ++m_entries;
        }
        e.value = value;
    }

    void remove(unsigned key)
    {
        if (m_buckets.empty())
            return;
        std::deque<Entry>& b = m_buckets[CoarseHash()(key) % m_buckets.size()];
        for (size_t i = 0; i < b.size(); ++i)
        {
            if (b[i].used && b[i].key == key)
            {
                --m_entries;
                // A bucket's own entry stays in place and is only reset to free. A chain entry is
                // erased, so the next new key goes in right behind the head again.
                if (i == 0)
                    b[0] = Entry();
                else
                    b.erase(b.begin() + long(i));
                return;
            }
        }
    }

    std::vector<unsigned> keys() const
    {
        std::vector<unsigned> k;
        for (const std::deque<Entry>& b : m_buckets)
        {
            for (const Entry& e : b)
            {
                if (e.used)
                    k.push_back(e.key);
            }
        }
        return k;
    }

private:
    struct Entry
    {
        unsigned key = 0;
        int value = 0;
        bool used = false;
    };
    typedef std::vector<std::deque<Entry>> Buckets;

    // Each deque starts with the bucket's own entry, created free by grow, followed by its chain,
    // newest first.
    Buckets m_buckets;
    int m_entries = 0;
    int m_threshold = 0;

    // Scans the whole bucket, so an existing key is found even when a free entry comes first.
    // Otherwise it reuses the free entry or inserts a new one right after the head, and the caller
    // marks it used. With identity hashing, 1 takes the head of bucket 1, then 38 and 75 each go
    // in at position 1, giving 1, 75, 38.
    static Entry& claim(Buckets& buckets, unsigned key)
    {
        std::deque<Entry>& b = buckets[CoarseHash()(key) % buckets.size()];
        Entry* freeEntry = nullptr;
        for (Entry& e : b)
        {
            if (!e.used)
                freeEntry = &e;
            else if (e.key == key)
                return e;
        }
        if (!freeEntry)
            freeEntry = &*b.insert(b.begin() + 1, Entry());
        freeEntry->key = key;
        freeEntry->value = 0;
        return *freeEntry;
    }

    void grow()
    {
        // Takes the first size above the current count, so an empty model starts at 37.
        const size_t sizes[] = {37, 67, 131, 257, 521, 1031, 2053, 4099, 8209};
        size_t n = 0;
        for (size_t s : sizes)
        {
            if (n == 0 && s > m_buckets.size())
                n = s;
        }
        Buckets next(n, std::deque<Entry>(1));
        // Entries move over in the old iteration order, each one through claim, and that order
        // fixes the chain order in the new buckets.
        for (const std::deque<Entry>& b : m_buckets)
        {
            for (const Entry& e : b)
            {
                if (e.used)
                {
                    Entry& c = claim(next, e.key);
                    c.used = true;
                    c.value = e.value;
                }
            }
        }
        m_buckets.swap(next);
        // 37 buckets give 27.75, which is cut to 27; with 26 entries, the next put reaches it.
        m_threshold = int(float(n) * 0.75f);
    }
};

} // namespace

// Each byte is taken unsigned and folded as hash*31 + byte, starting from zero, so "ab" is 97*31 +
// 98 = 3105. Integer keys hash to themselves.
TEST(Hash, StringHashIsThirtyOneMultiplierOverUnsignedBytes)
{
    Hash<String> h;
    EXPECT_EQ(0u, h(""));
    EXPECT_EQ(97u, h("a"));
    EXPECT_EQ(97u * 31 + 98, h("ab"));
    EXPECT_EQ(255u * 31 + 1, h("\xff\x01"));
    EXPECT_EQ(3556498u, h("test"));
    unsigned expected = 0;
    for (char c : std::string("a rather long key that wraps around"))
        expected = expected * 31 + static_cast<unsigned char>(c);
    EXPECT_EQ(expected, h("a rather long key that wraps around"));
    EXPECT_EQ(40000u, Hash<unsigned int>()(40000u));
    EXPECT_EQ(65535u, Hash<unsigned short>()(static_cast<unsigned short>(65535)));
}

TEST(Hashtable, GrowsAt37BucketsThenAtThreshold)
{
    Hashtable<String, int> t;
    EXPECT_EQ(0, t.bucketCount());
    t.put("k0", 0);
    EXPECT_EQ(37, t.bucketCount());
    for (int i = 1; i < 26; ++i)
        t.put(String("k").append(char('A' + i)), i);
    EXPECT_EQ(26, t.size());
    EXPECT_EQ(37, t.bucketCount());
    t.put("last", 26); // entries + 1 reaches the threshold 27
    EXPECT_EQ(67, t.bucketCount());
    EXPECT_EQ(27, t.size());
    EXPECT_EQ(0, t.get("k0"));
    EXPECT_EQ(26, t.get("last"));

    std::vector<int> counts;
    UIntTable u;
    for (unsigned k = 0; k < 200000; ++k)
    {
        u.put(k, int(k));
        if (counts.empty() || counts.back() != u.bucketCount())
            counts.push_back(u.bucketCount());
    }
    EXPECT_EQ((std::vector<int>{37, 67, 131, 257, 521, 1031, 2053, 4099, 8209, 16411, 32771, 65543, 129403,
                                258807, 388211}),
              counts);
    for (unsigned k = 0; k < 200000; k += 997)
        ASSERT_EQ(int(k), u.get(k));
}

// Entries so large that even the first 37 buckets pass what a 32-bit size can count: the put
// throws before anything is allocated, and the table stays empty and usable.
TEST(Hashtable, GrowthBeyondThirtyTwoBitsThrows)
{
    // 60 << 20 is 62,914,560 bytes; 37 of them make 2,327,838,720, which is more than
    // 2,147,483,647.
    struct Huge
    {
        char bytes[60 << 20];
    };
    // The 60 MiB value goes on the heap rather than the stack.
    const std::unique_ptr<Huge> value(new Huge());
    const std::unique_ptr<Hashtable<int, Huge>> table(new Hashtable<int, Huge>(*value));
    EXPECT_THROW(table->put(1, *value), lang::OutOfMemoryException);
    EXPECT_EQ(0, table->size());
    EXPECT_FALSE(table->containsKey(1));
}

TEST(Hashtable, AbsentKeysGiveTheDefaultValue)
{
    // The constructor argument is what get and operator[] return for absent keys, even before any
    // bucket exists.
    Hashtable<String, String> t(String("?"));
    EXPECT_EQ("?", t.get("nothing")); // no buckets yet
    t.put("a", "1");
    // Reading an absent key through operator[] does not insert it, so the size stays 1.
    EXPECT_EQ("?", t["b"]);
    EXPECT_EQ(1, t.size());
    EXPECT_FALSE(t.containsKey("b"));
    t.put("a", "2");
    EXPECT_EQ("2", t["a"]);
    EXPECT_EQ(1, t.size());
    t.put("", "empty key");
    EXPECT_EQ("empty key", t[""]);
}

TEST(Hashtable, ChainsRunNewestFirstAndRemovedChainEntriesAreDeleted)
{
    // With identity hashes, 1, 38, 75 and 112 share bucket 1 of 37.
    UIntTable t;
    t.put(1, 1);
    t.put(38, 38);
    t.put(75, 75);
    t.put(2, 2);
    EXPECT_EQ((std::vector<unsigned>{1, 75, 38, 2}), keysInOrder(t));

    t.remove(1); // the bucket's own entry stays in place, free, and is reused
    EXPECT_EQ((std::vector<unsigned>{75, 38, 2}), keysInOrder(t));
    t.put(112, 112);
    EXPECT_EQ((std::vector<unsigned>{112, 75, 38, 2}), keysInOrder(t));

    t.remove(38); // a chained entry is unlinked, so a new key goes in front again
    t.put(149, 149);
    // 149 also maps to bucket 1. With 38 erased, it goes in at position 1, right behind the head
    // that now holds 112.
    EXPECT_EQ((std::vector<unsigned>{112, 149, 75, 2}), keysInOrder(t));
    EXPECT_EQ(4, t.size());
    // With no default given, an absent int key reads as 0.
    EXPECT_EQ(0, t.get(38));
}

TEST(Hashtable, EntryOrderFollowsTheDocumentedBookkeepingThroughGrowth)
{
    // A fixed seed makes the operation sequence repeatable, so a mismatch reproduces.
    std::mt19937 random(12345);
    Hashtable<unsigned int, int, CoarseHash> table;
    ModelTable model;
    for (int op = 0; op < 6000; ++op)
    {
        // Keys below 4000 give CoarseHash 500 distinct values, so buckets carry chains, and
        // removals hit both heads and chain entries.
        const unsigned key = random() % 4000;
        if (random() % 3 == 0)
        {
            table.remove(key);
            model.remove(key);
        }
        else
        {
            table.put(key, op);
            model.put(key, op);
        }
        if (op % 50 == 0)
        {
            ASSERT_EQ(model.keys(), keysInOrder(table)) << "after operation " << op;
        }
    }
    EXPECT_EQ(model.keys(), keysInOrder(table));
    EXPECT_EQ(int(model.keys().size()), table.size());
}

TEST(Hashtable, RemoveAndClearReleaseValues)
{
    int alive = 0;
    Hashtable<String, lang::Ptr<Counted>> t;
    for (int i = 0; i < 100; ++i)
        t.put(String("key").append(char('0' + i % 10)).append(char('0' + i / 10)), new Counted(&alive));
    EXPECT_EQ(100, alive);
    t.remove("key00");
    // The second remove finds nothing and leaves the count at 99.
    t.remove("key00");
    EXPECT_EQ(99, alive);
    EXPECT_EQ(99, t.size());
    const int buckets = t.bucketCount();
    t.clear();
    EXPECT_EQ(0, alive);
    EXPECT_EQ(0, t.size());
    EXPECT_EQ(buckets, t.bucketCount());
    EXPECT_EQ(nullptr, t.get("key11").ptr());
    t.put("again", new Counted(&alive));
    EXPECT_EQ(1, t.size());
    Hashtable<String, lang::Ptr<Counted>> copy(t);
    // Both tables hand back one and the same object pointer.
    EXPECT_EQ(t.get("again").ptr(), copy.get("again").ptr());
}

TEST(Hashtable, IteratorVisitsEveryUsedEntryOnce)
{
    Hashtable<String, int> t;
    EXPECT_FALSE((HashtableIterator<String, int>(t)));
    for (int i = 0; i < 500; ++i)
        t.put(String("n").append(char('a' + i % 26)).append(char('a' + i / 26)), i);
    for (int i = 0; i < 500; i += 3)
        t.remove(String("n").append(char('a' + i % 26)).append(char('a' + i / 26)));
    std::vector<bool> seen(500);
    int count = 0;
    for (HashtableIterator<String, int> it(t); it; it.next())
    {
        ASSERT_FALSE(seen[it.value()]);
        seen[it.value()] = true;
        ++count;
        // This only compiles if value() gives a writable reference.
        it.value() += 0;
    }
    EXPECT_EQ(t.size(), count);
    EXPECT_FALSE(seen[0]);
    EXPECT_TRUE(seen[1]);
}

TEST(HashtableDeathTest, IteratorPastTheEndAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Hashtable<String, int> t;
    HashtableIterator<String, int> it(t);
    // value() on an iterator with nothing left fails the assertion on m_item. assertionText
    // escapes the full message into a regular expression.
    EXPECT_DEATH(it.value(), assertionText(TABLE_PATH, 96,
                                           "T& lang::HashtableIterator<K, T, H>::value() const [with K = lang::String; "
                                           "T = int; H = lang::Hash<lang::String>]",
                                           "m_item"));
}
