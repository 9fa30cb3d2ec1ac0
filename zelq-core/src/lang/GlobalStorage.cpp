/*
 * Defines the static GlobalStorage instance, where TempMemoryStack keeps its stack pointer.
 */
#include <lang/GlobalStorage>

namespace lang
{

GlobalStorage GlobalStorage::sm_instance;

} // lang
