/*
 * Plays no video on this platform: play refuses every request by returning false.
 */
#include "PlatformImpl.h"
#include <pf/VideoPlayer>

namespace pf
{

VideoPlayer::VideoPlayer() : m_impl(new VideoPlayerImpl)
{
}

VideoPlayer::~VideoPlayer()
{
}

bool VideoPlayer::play(const lang::String&, VideoPlayerObserver*)
{
    return false;
}

} // pf
