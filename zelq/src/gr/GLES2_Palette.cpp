/*
 * Holds a palette of 32-bit A8R8G8B8 entries in one zeroed array, and converts spans of entries to
 * and from caller formats after checking that each span lies inside the palette.
 */
#include <gr/GLES2_Palette>
#include <gr/GraphicsException>
#include <lang/Format>
#include <lang/OutOfMemoryException>
#include <new>

namespace gr
{

// A negative count is treated as zero, and the array gets one more zeroed entry than the count.
GLES2_Palette::GLES2_Palette(int entryCount) : m_entryCount(entryCount > 0 ? entryCount : 0)
{
    m_entries.reset(new (std::nothrow) uint32_t[size_t(m_entryCount) + 1]());
    if (!m_entries)
        throw lang::OutOfMemoryException();
}

void GLES2_Palette::checkRange(int first, int count) const
{
    // Written as first > count - n so that first + count cannot overflow: with 16 entries, first
    // 10 and count 6 pass, but count 7 throws.
    if (first < 0 || count < 0 || first > m_entryCount - count)
        throw GraphicsException(lang::Format("Palette entries {0} to {1} are outside the palette of {2} entries",
                                             first, first + count - 1, m_entryCount));
}

void GLES2_Palette::setEntries(int first, const void* src, SurfaceFormat srcFormat, int count)
{
    checkRange(first, count);
    SurfaceFormat(SurfaceFormat::SURFACE_A8R8G8B8)
        .copyPixels(m_entries.get() + first, SurfaceFormat(), nullptr, srcFormat, src, SurfaceFormat(), nullptr, count);
}

void GLES2_Palette::getEntries(int first, void* dst, SurfaceFormat dstFormat, int count) const
{
    checkRange(first, count);
    dstFormat.copyPixels(dst, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_A8R8G8B8, m_entries.get() + first,
                         SurfaceFormat(), nullptr, count);
}

} // gr
