/*
 * Provides a bump allocator of SIZE bytes that is created on first use through get and kept in
 * GlobalStorage. It hands out blocks rounded up to ALIGNMENT in stack order and records each one
 * in a slot. TempBuffer takes a block from it and falls back to malloc when the request is too
 * large, the space or the slots have run out; its destructor returns the memory the same way it
 * was obtained. Space is reclaimed only as released blocks reach the top of the stack.
 */
#include <lang/Assert>
#include <lang/GlobalStorage>
#include <lang/TempBuffer>
#include <lang/TempMemoryStack>
#include <cstdlib>

namespace lang
{

TempMemoryStack::TempMemoryStack() : m_memory(nullptr), m_used(0), m_size(SIZE), m_slots(), m_slotsUsed(0)
{
    m_memory = static_cast<char*>(std::malloc(size_t(m_size)));
    if (!m_memory)
        throwOutOfMemory();
}

TempMemoryStack::~TempMemoryStack()
{
    std::free(m_memory);
}

void* TempMemoryStack::allocate(int bytes, int* slot)
{
    *slot = -1;
    if (bytes < 0)
        bytes = 0;
    if (bytes > m_size || m_slotsUsed >= MAX_BLOCKS)
        return nullptr;
    // Rounds up by masking, which relies on ALIGNMENT being a power of two; with an alignment of
    // 16, a request for 20 bytes takes 32.
    const int rounded = (bytes + ALIGNMENT - 1) & ~(ALIGNMENT - 1);
    if (rounded > m_size - m_used)
        return nullptr;

    char* p = m_memory + m_used;
    m_used += rounded;
    *slot = m_slotsUsed++;
    m_slots[*slot].ptr = p;
    m_slots[*slot].size = rounded;
    return p;
}

void TempMemoryStack::release(int slot)
{
    if (slot < 0)
        return;
    LANG_VERIFY(slot < m_slotsUsed);
    m_slots[slot].ptr = nullptr;
    // Only the top shrinks the stack; released blocks directly beneath it go with it.
    if (slot != m_slotsUsed - 1)
        return;
    // Pops every released block from the top. With slots 0 to 2 in use, releasing slot 1 only
    // marks it; releasing slot 2 then frees both 2 and 1.
    while (m_slotsUsed > 0 && !m_slots[m_slotsUsed - 1].ptr)
    {
        --m_slotsUsed;
        m_used -= m_slots[m_slotsUsed].size;
    }
}

TempMemoryStack& TempMemoryStack::get()
{
    TempMemoryStack*& stack = GlobalStorage::sm_instance.m_tempMemoryStack;
    if (!stack)
        stack = new TempMemoryStack;
    return *stack;
}

void TempMemoryStack::destroy()
{
    TempMemoryStack*& stack = GlobalStorage::sm_instance.m_tempMemoryStack;
    delete stack;
    stack = nullptr;
}

TempBuffer::TempBuffer(int bytes) : m_data(nullptr), m_size(bytes < 0 ? 0 : bytes), m_slot(-1)
{
    m_data = TempMemoryStack::get().allocate(m_size, &m_slot);
    if (!m_data)
    {
        // Beyond the stack's limits: the heap keeps the request safe, only slower.
        m_data = std::malloc(m_size > 0 ? size_t(m_size) : 1);
        if (!m_data)
            throwOutOfMemory();
    }
}

TempBuffer::~TempBuffer()
{
    if (!m_data)
        return;
    if (m_slot >= 0)
        TempMemoryStack::get().release(m_slot);
    else
        std::free(m_data);
}

} // lang
