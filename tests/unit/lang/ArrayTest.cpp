/*
 * Tests lang::Array's growth policy, removal, adding an element of its own while it grows, the
 * release of held references, refusal of an oversized resize, and the assertions on bad indexes.
 * capacitiesWhileAdding records each distinct capacity seen while adding default elements, so that
 * growth can be compared across element types of different sizes. The first capacity is the fewest
 * elements that fill 32 bytes, and it doubles after that.
 */
#include "LangTestSupport.h"
#include <lang/Array>
#include <lang/Object>
#include <lang/OutOfMemoryException>
#include <lang/Ptr>
#include <lang/String>
#include <gtest/gtest.h>
#include <climits>
#include <vector>

using lang::Array;
using lang::String;

namespace
{

// Part of the expected assertion text, so it must match the file path the assertions print.
const char* const ARRAY_PATH = "../../../zelq-core/include/lang/Array";

template <class T>
std::vector<int> capacitiesWhileAdding(int count)
{
    // Starts from an empty array, whose capacity of 0 is the first recorded entry.
    Array<T> a;
    std::vector<int> caps{a.capacity()};
    for (int i = 0; i < count; ++i)
    {
        a.add(T());
        if (caps.back() != a.capacity())
            caps.push_back(a.capacity());
    }
    return caps;
}

// 24 bytes do not divide 32, so the minimum must round up to two elements.
struct Bytes24
{
    char b[24];
};

// 12 bytes round the minimum up to three elements, 36 bytes.
struct Bytes12
{
    char b[12];
};

} // namespace

TEST(Array, GrowthDoublesFromAThirtyTwoByteMinimum)
{
    // 8 ints fill 32 bytes. Seventeen adds pass 8 and then 16, so capacity reaches 32.
    EXPECT_EQ((std::vector<int>{0, 8, 16, 32}), capacitiesWhileAdding<int>(17));
    // Two 24-byte elements are needed to cover 32 bytes, then capacity doubles to 4 and 8.
    EXPECT_EQ((std::vector<int>{0, 2, 4, 8}), capacitiesWhileAdding<Bytes24>(5));
    EXPECT_EQ((std::vector<int>{0, 3, 6}), capacitiesWhileAdding<Bytes12>(4));
    // Thirty-two chars fill the minimum, so the 33rd add doubles capacity to 64.
    EXPECT_EQ((std::vector<int>{0, 32, 64}), capacitiesWhileAdding<char>(33));

    Array<int> a;
    a.resize(100);
    EXPECT_EQ(100, a.capacity()); // more than double is taken as asked
}

TEST(Array, RemoveShiftsAndResetsTheVacatedSlot)
{
    Array<String> a;
    a.add("one");
    a.add("two");
    a.add("three");
    // Later elements shift down by one, and the test expects the freed slot to hold a default
    // String afterwards.
    a.remove(0);
    ASSERT_EQ(2, a.size());
    EXPECT_EQ("two", a[0]);
    EXPECT_EQ("three", a[1]);
    EXPECT_EQ("", a.begin()[2]); // the former last slot, still inside the capacity
}

TEST(Array, AddingItsOwnElementWhileGrowing)
{
    Array<String> a;
    a.add("a string that lives on the heap");
    a.add("second");
    // With capacity full, the next add must reallocate while its argument still refers into the
    // old storage.
    ASSERT_EQ(a.size(), a.capacity());
    a.add(a[0]);
    EXPECT_EQ("a string that lives on the heap", a[2]);
    // The fill value of resize is also an element of the array itself.
    a.resize(10, a[1]);
    EXPECT_EQ("second", a[9]);
}

TEST(Array, ReleasesReferencesOnRemoveShrinkAndDestruction)
{
    int alive = 0;
    {
        // The test expects alive to count the Counted objects still living, so each step shows
        // whether the array dropped its references.
        Array<lang::Ptr<Counted>> a;
        for (int i = 0; i < 4; ++i)
            a.add(new Counted(&alive));
        EXPECT_EQ(4, alive);
        a.remove(1);
        EXPECT_EQ(3, alive);
        a.resize(1);
        EXPECT_EQ(1, alive);
        // Growing from 1 to 3 slots fills both new slots with one new object, so 2 are alive.
        a.resize(3, new Counted(&alive));
        EXPECT_EQ(2, alive);
        Array<lang::Ptr<Counted>> copy(a);
        a.clear();
        // The copy still holds both objects, so clearing a leaves them alive.
        EXPECT_EQ(2, alive);
        copy.clear();
        EXPECT_EQ(0, alive);
        // clear keeps the storage, so capacity stays at 4.
        EXPECT_EQ(4, copy.capacity());
        // This element is released only by the destructor, which brings alive back to 0.
        copy.add(new Counted(&alive));
    }
    EXPECT_EQ(0, alive);
}

TEST(Array, GrowthBeyondThirtyTwoBitsThrows)
{
    Array<int> a;
    a.add(7);
    EXPECT_THROW(a.resize(INT_MAX / 2), lang::OutOfMemoryException);
    // After the throw the array is unchanged: one element, still 7.
    ASSERT_EQ(1, a.size());
    EXPECT_EQ(7, a[0]);
}

TEST(ArrayDeathTest, IndexOutOfRangeAborts)
{
    // The threadsafe style runs each death check in a freshly started copy of the test program
    // instead of a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Array<String> a;
    a.add("x");
    const Array<String>& c = a;
    // The death output must match the assertion text built from this file path, line, function
    // signature and condition.
    EXPECT_DEATH(a[1], assertionText(ARRAY_PATH, 81, "T& lang::Array<T>::operator[](int) [with T = lang::String]",
                                     "index >= 0 && index < m_size"));
    // The const overload has its own assertion, at its own line and with its own signature.
    EXPECT_DEATH(c[-1], assertionText(ARRAY_PATH, 169,
                                      "const T& lang::Array<T>::operator[](int) const [with T = lang::String]",
                                      "index >= 0 && index < m_size"));
    // remove checks its index against size().
    EXPECT_DEATH(a.remove(1), assertionText(ARRAY_PATH, 35, "void lang::Array<T>::remove(int) [with T = lang::String]",
                                            "index >= 0 && index < size()"));
}
