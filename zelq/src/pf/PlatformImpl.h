#ifndef PF_PLATFORMIMPL_H
#define PF_PLATFORMIMPL_H

#include <lang/Object>

// The platform halves of the pf facades. On this platform they hold nothing: each facade's
// work is a few calls that need no state.
namespace pf
{

class LauncherImpl : public lang::Object
{
};

class AlertBoxImpl : public lang::Object
{
};

class DeviceIDImpl : public lang::Object
{
};

class LocaleImpl : public lang::Object
{
};

class VideoPlayerImpl : public lang::Object
{
};

} // pf

#endif
