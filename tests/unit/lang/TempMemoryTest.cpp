/*
 * Tests a stack allocator of temporary memory and the TempBuffer that draws on it. Blocks are
 * rounded up to 16 bytes and handed out in order. A released block frees its bytes only once every
 * block above it is released too. Requests beyond the stack's size or block count get a null
 * pointer, and TempBuffer then takes its memory from the heap. The shared stack is recorded in
 * GlobalStorage until destroy clears it.
 */
#include <lang/GlobalStorage>
#include <lang/TempBuffer>
#include <lang/TempMemoryStack>
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using lang::TempBuffer;
using lang::TempMemoryStack;

TEST(TempMemoryStack, OutOfOrderReleaseWaitsForTheBlocksAbove)
{
    TempMemoryStack stack;
    int s1, s2, s3;
    char* a = static_cast<char*>(stack.allocate(10, &s1));
    char* b = static_cast<char*>(stack.allocate(16, &s2));
    char* c = static_cast<char*>(stack.allocate(17, &s3));
    EXPECT_EQ(a + 16, b); // sizes are rounded up to 16
    EXPECT_EQ(b + 16, c);
    // 10 rounds to 16, 16 stays 16 and 17 rounds to 32, so 16 + 16 + 32 = 64 bytes.
    EXPECT_EQ(64, stack.bytesInUse());
    EXPECT_EQ(3, stack.blocksInUse());

    // s1 is the bottom block, so its release is only recorded: bytes and count stay until the
    // blocks above go.
    stack.release(s1);
    EXPECT_EQ(64, stack.bytesInUse());
    EXPECT_EQ(3, stack.blocksInUse());
    // Releasing the top block frees c's 32 bytes, while b still holds a in place.
    stack.release(s3);
    EXPECT_EQ(32, stack.bytesInUse());
    EXPECT_EQ(2, stack.blocksInUse());
    // Releasing b also unwinds the already released a, which empties the stack.
    stack.release(s2);
    EXPECT_EQ(0, stack.bytesInUse());
    EXPECT_EQ(0, stack.blocksInUse());
    // Slot -1 is what a failed allocate stores, and releasing it changes nothing; the next block
    // starts where a did.
    stack.release(-1);
    EXPECT_EQ(a, stack.allocate(1, &s1));
}

TEST(TempMemoryStack, RefusesRequestsBeyondItsLimits)
{
    TempMemoryStack stack;
    int slot = 0;
    EXPECT_EQ(nullptr, stack.allocate(TempMemoryStack::SIZE + 1, &slot));
    EXPECT_EQ(-1, slot);
    // All but the last 16 bytes are taken, so 17 bytes (rounded to 32) are refused and 16 fit
    // exactly.
    ASSERT_NE(nullptr, stack.allocate(TempMemoryStack::SIZE - 16, &slot));
    EXPECT_EQ(nullptr, stack.allocate(17, &slot));
    EXPECT_NE(nullptr, stack.allocate(16, &slot));

    TempMemoryStack slots;
    for (int i = 0; i < TempMemoryStack::MAX_BLOCKS; ++i)
        ASSERT_NE(nullptr, slots.allocate(0, &slot));
    // Zero-byte blocks use no bytes, yet each takes a slot, so only the block limit refuses this
    // one.
    EXPECT_EQ(nullptr, slots.allocate(0, &slot));
    EXPECT_EQ(0, slots.bytesInUse());
}

TEST(TempBuffer, OverflowingRequestsComeFromTheHeap)
{
    TempMemoryStack& stack = TempMemoryStack::get();
    EXPECT_EQ(&stack, lang::GlobalStorage::sm_instance.m_tempMemoryStack);
    {
        std::vector<std::unique_ptr<TempBuffer>> buffers;
        for (int i = 0; i < TempMemoryStack::MAX_BLOCKS + 3; ++i)
        {
            buffers.emplace_back(new TempBuffer(100));
            std::memset(buffers.back()->data(), i, 100);
        }
        // Only MAX_BLOCKS buffers fit on the stack; the three extra ones and the large buffer come
        // from the heap, and the final check shows no buffer overwrote another.
        EXPECT_EQ(TempMemoryStack::MAX_BLOCKS, stack.blocksInUse());
        TempBuffer large(200000);
        EXPECT_EQ(200000, large.size());
        std::memset(large.data(), 0xab, 200000);
        for (int i = 0; i < TempMemoryStack::MAX_BLOCKS + 3; ++i)
            ASSERT_EQ(char(i), static_cast<char*>(buffers[i]->data())[99]);
    }
    EXPECT_EQ(0, stack.blocksInUse());
    EXPECT_EQ(0, stack.bytesInUse());
    {
        TempBuffer aligned(3);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(aligned.data()) % 16);
        EXPECT_EQ(16, stack.bytesInUse());
    }
    TempMemoryStack::destroy();
    EXPECT_EQ(nullptr, lang::GlobalStorage::sm_instance.m_tempMemoryStack);
}
