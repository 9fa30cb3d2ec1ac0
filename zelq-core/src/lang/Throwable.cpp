#include <lang/OutOfMemoryException>
#include <lang/Throwable>
#include <cstdio>

namespace lang
{

Throwable::Throwable(const Format& message) : m_message(message)
{
    // Formatting once here makes a malformed message fail where it is thrown.
    char scratch[256];
    m_message.format(scratch, sizeof(scratch));
}

void Throwable::print() const
{
    std::printf("EXCEPTION: %s\n", getMessage().c_str());
    std::fflush(stdout);
}

void Throwable::printWarning(const char* next) const
{
    std::fprintf(stderr, "warning: %s; %s\n", getMessage().c_str(), next);
}

void throwOutOfMemory()
{
    throw OutOfMemoryException();
}

} // lang
