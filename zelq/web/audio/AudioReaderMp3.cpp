// MP3 in the browser build: no decoder yet (libmpg123 is not in the browser's toolchain).
#include <audio/AudioReader>
#include <io/IOException>
#include <lang/Format>

namespace audio
{

int AudioReader::sm_refCount = 0;

void AudioReader::openMp3()
{
    throw io::IOException(lang::Format("MP3 is not available here while reading {0}", m_stream->toString()));
}

void AudioReader::closeMp3()
{
}

int AudioReader::readMp3(void*, int, int)
{
    return 0;
}

} // audio
