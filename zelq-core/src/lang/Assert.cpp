// The checks stay on in release builds: the C library's declaration is wanted even with NDEBUG.
#undef NDEBUG
#include <lang/Assert>
#include <assert.h>

namespace lang
{

void assertFailed(const char* assertion, const char* file, int line, const char* function) noexcept
{
    __assert_fail(assertion, file, line, function);
}

} // lang
