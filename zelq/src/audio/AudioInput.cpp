#include <audio/AudioInput>
#include <lang/Array>

namespace audio
{

/** The recording side's state: the format and the requests. Main thread only. */
class AudioInputImpl : public lang::Object
{
public:
    explicit AudioInputImpl(const AudioFormat& format) : m_format(format), m_nextAvailableHandle(0), m_started(false)
    {
        m_format.validate("AudioInput");
    }

    AudioFormat m_format;
    lang::Array<RecordInfo> m_requests;
    int m_nextAvailableHandle;
    bool m_started;
};

AudioInput::AudioInput(const AudioFormat& format) : m_impl(new AudioInputImpl(format))
{
}

AudioInput::~AudioInput()
{
}

bool AudioInput::start()
{
    // No capture device on this platform: started, but nothing is ever recorded.
    m_impl->m_started = true;
    return true;
}

void AudioInput::stop()
{
    m_impl->m_started = false;
}

bool AudioInput::isStarted() const
{
    return m_impl->m_started;
}

int AudioInput::record(int bytes)
{
    RecordInfo info;
    info.handle = m_impl->m_nextAvailableHandle++;
    info.bytes = bytes;
    m_impl->m_requests.add(info);
    return info.handle;
}

const AudioFormat& AudioInput::format() const
{
    return m_impl->m_format;
}

} // audio
