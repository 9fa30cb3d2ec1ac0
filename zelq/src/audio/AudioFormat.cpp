/*
 * Checks that a format has one or two channels, 8 or 16 bits per sample and one of the listed
 * sample rates, otherwise throwing a lang::Exception that names the owner.
 */
#include <audio/AudioFormat>
#include <lang/Exception>
#include <lang/Format>

namespace audio
{

void AudioFormat::validate(const char* owner) const
{
    if (channels != 1 && channels != 2)
        throw lang::Exception(lang::Format("Unsupported count of channels while creating {0}", owner));
    if (bitsPerSample != 8 && bitsPerSample != 16)
        throw lang::Exception(lang::Format("Unsupported bits per sample while creating {0}", owner));
    static const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
    for (int rate : rates)
        if (samplesPerSecond == rate)
            return;
    throw lang::Exception(lang::Format("Unsupported samples per second while creating {0}", owner));
}

} // audio
