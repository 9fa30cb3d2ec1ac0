// Sound: the mixer with 32 voices (16-bit 44.1 kHz looping clips, stereo and mono mixed)
// into 16-bit stereo, as the sound server's write callback asks for it (25 ms buffers): the time
// per second of audio (goal below 10 ms, 1 % of a core) and the heap allocations while mixing
// (goal 0); and the MP3 reader decoding a file against plain mpg123 in feed mode on the same
// file (goal within 1.1x). Every C++ heap allocation goes through the counting operator new below.
#include <audio/AudioClip>
#include <audio/AudioMixer>
#include <audio/AudioReader>
#include <io/ByteArrayInputStream>
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "counting_new.h"

namespace
{

const int RATE = 44100;
const int BUFFER_BYTES = 4412; // the output's target length: 1/40 s of 16-bit stereo

lang::Ptr<audio::AudioClip> noiseClip(int channels, int frames, unsigned seed)
{
    std::vector<int16_t> s(size_t(frames * channels));
    unsigned x = seed;
    for (int16_t& v : s)
    {
        x = x * 1664525u + 1013904223u;
        v = int16_t(x >> 19); // about a quarter of full scale
    }
    return new audio::AudioClip(s.data(), int(s.size() * 2), audio::AudioFormat(channels, 16, RATE));
}

void mixer32Voices(benchmark::State& state)
{
    audio::AudioMixer mixer(audio::AudioFormat(2, 16, RATE));
    mixer.start();
    for (int i = 0; i < 32; ++i)
    {
        // 0.7 to 1.3 s clips, half of them mono, all looping so that 32 voices play throughout
        const int frames = RATE * (7 + i % 7) / 10;
        mixer.play(noiseClip(1 + i % 2, frames, unsigned(i + 1)), true, i % 8, 0.8f);
    }
    std::vector<unsigned char> out(BUFFER_BYTES);
    mixer.mix16(out.data(), BUFFER_BYTES); // buffers grow once
    const int calls = RATE * 4 / BUFFER_BYTES; // one second of audio
    const long allocations = bench::allocationCount();
    for (auto _ : state)
    {
        for (int i = 0; i < calls; ++i)
            mixer.mix16(out.data(), BUFFER_BYTES);
        benchmark::DoNotOptimize(out.data());
    }
    const long allocated = bench::allocationCount() - allocations;
    state.counters["allocs_per_second_of_audio"] = double(allocated) / double(state.iterations());
    int voices = 0;
    for (int track = 0; track < audio::AudioMixer::TRACKS; ++track)
        voices += mixer.trackVoiceCount(track);
    state.counters["voices"] = voices;
    state.SetLabel("time per iteration = CPU per second of audio");
}

// A 20 s stereo MP3 made by sox and lame once per run.
const std::string& mp3Bytes()
{
    static std::string bytes;
    if (bytes.empty())
    {
        char dir[] = "/tmp/zelq-bench-audio-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        const std::string d = dir;
        const std::string cmd = "sox -n -r 44100 -c 2 -b 16 " + d + "/t.wav synth 20 sine 300 sine 470 vol 0.5 && lame --quiet -b 192 " +
                                d + "/t.wav " + d + "/t.mp3";
        if (std::system(cmd.c_str()) != 0)
            std::abort();
        std::ifstream in(d + "/t.mp3", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        bytes = ss.str();
        std::system(("rm -rf " + d).c_str());
    }
    return bytes;
}

void mp3Reader(benchmark::State& state)
{
    const std::string& mp3 = mp3Bytes();
    std::vector<char> out(16384);
    long total = 0;
    for (auto _ : state)
    {
        lang::Ptr<audio::AudioReader> reader =
            new audio::AudioReader(new io::ByteArrayInputStream(mp3.data(), int(mp3.size())), audio::AudioReader::TYPE_MP3);
        int position = 0;
        for (int n; (n = reader->read(out.data(), position, int(out.size()))) > 0;)
            position += n;
        total += position;
    }
    state.SetBytesProcessed(total);
}

void plainMpg123(benchmark::State& state)
{
    const std::string& mp3 = mp3Bytes();
    std::vector<unsigned char> out(16384);
    long total = 0;
    mpg123_init();
    for (auto _ : state)
    {
        mpg123_handle* h = mpg123_new(nullptr, nullptr);
        mpg123_open_feed(h);
        size_t offset = 0;
        for (;;)
        {
            size_t done = 0;
            const size_t in = offset < mp3.size() ? std::min<size_t>(2048, mp3.size() - offset) : 0;
            const int r = mpg123_decode(h, reinterpret_cast<const unsigned char*>(mp3.data()) + offset, in, out.data(),
                                        out.size(), &done);
            offset += in;
            total += long(done);
            if (r == MPG123_NEED_MORE && in == 0)
                break;
            if (r != MPG123_OK && r != MPG123_NEED_MORE && r != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_delete(h);
    }
    mpg123_exit();
    state.SetBytesProcessed(total);
}

} // namespace

BENCHMARK(mixer32Voices)->Unit(benchmark::kMillisecond);
BENCHMARK(mp3Reader)->Unit(benchmark::kMillisecond);
BENCHMARK(plainMpg123)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
