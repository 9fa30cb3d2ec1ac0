// Loading a 2048x2048 RGBA PNG into a texture against plain libpng decoding of the same file.
// The texture benchmark needs an X display (run under scripts/test-services.sh).
#include <gr/GLES2_Context>
#include <img/ImageReader>
#include <io/FileInputStream>
#include <benchmark/benchmark.h>
#include <X11/Xlib.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <png.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// The picture is SIZE x SIZE at 4 bytes a pixel, so each decode yields 2048 * 2048 * 4 =
// 16,777,216 bytes, the amount every benchmark reports per iteration.
const int SIZE = 2048;

// A sprite-sheet-like picture: smooth colour fields, soft edges and a little grain, written
// with libpng's default compression.
std::string makePicture()
{
    char path[] = "/tmp/zelq-bench-image-XXXXXX.png";
    // The suffix length 4 keeps ".png" at the end while the six X's are replaced; the file is
    // created here, then reopened by name with fopen.
    const int fd = mkstemps(path, 4);
    if (fd < 0)
        std::abort();
    close(fd);
    FILE* f = std::fopen(path, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any write error; the run stops rather than benchmark a broken
    // file.
    if (setjmp(png_jmpbuf(png)))
        std::abort();
    png_init_io(png, f);
    png_set_IHDR(png, info, SIZE, SIZE, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(SIZE * 4);
    unsigned seed = 1;
    for (int y = 0; y < SIZE; ++y)
    {
        for (int x = 0; x < SIZE; ++x)
        {
            // A linear congruential generator with a fixed seed, so every run writes the same
            // picture; the top three bits give a grain of 0 to 7.
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 29);
            const double d = std::sin(x * 0.013) * std::cos(y * 0.021);
            row[size_t(x) * 4 + 0] = png_byte((x * 255 / SIZE + grain) & 255);
            // 128 + 120 * d spans 8 to 248, and grain / 2 adds at most 3, so green stays within a
            // byte.
            row[size_t(x) * 4 + 1] = png_byte(int(128 + 120 * d) + grain / 2);
            // The XOR with 40 flips blue in alternate 64-column bands, adding hard edges to the
            // smooth ramp.
            row[size_t(x) * 4 + 2] = png_byte((y * 255 / SIZE) ^ ((x / 64) & 1) * 40);
            // Alpha is opaque above d = 0.3, clear below -0.3 and linear between, e.g. d = 0 gives
            // int(425 * 0.3) = 127 and d = 0.3 gives 255.
            row[size_t(x) * 4 + 3] = png_byte(d > 0.3 ? 255 : (d < -0.3 ? 0 : int(425 * (d + 0.3))));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return path;
}

const std::string& picture()
{
    // Made on the first call and shared by all three benchmarks; the destructor deletes the file
    // at program exit.
    static const struct File
    {
        std::string path = makePicture();
        ~File() { std::remove(path.c_str()); }
    } file;
    return file.path;
}

// libpng alone: the file into one RGBA buffer.
void libpngDecode(benchmark::State& state)
{
    const std::string& file = picture();
    // Buffers and row pointers are set up once, outside the timed loop, so only opening and
    // decoding are measured.
    std::vector<png_byte> pixels(size_t(SIZE) * SIZE * 4);
    std::vector<png_bytep> rows(SIZE);
    for (int y = 0; y < SIZE; ++y)
        rows[size_t(y)] = pixels.data() + size_t(y) * SIZE * 4;
    for (auto _ : state)
    {
        FILE* f = std::fopen(file.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png)))
            std::abort();
        png_init_io(png, f);
        png_read_info(png, info);
        // No transforms are requested, so rows arrive as the file's 8-bit RGBA, SIZE * 4 bytes
        // each, matching the buffer.
        png_read_update_info(png, info);
        png_read_image(png, rows.data());
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}

// The engine's reader: the file into an A8B8G8R8 buffer (the texture's format).
void readerDecode(benchmark::State& state)
{
    const std::string& file = picture();
    std::vector<char> pixels(size_t(SIZE) * SIZE * 4);
    for (auto _ : state)
    {
        io::FileInputStream in(file.c_str());
        // A new stream and reader each iteration, so their set-up counts like libpng's
        // per-iteration structs.
        lang::Ptr<img::ImageReader> reader = new img::ImageReader(&in, img::ImageReader::TYPE_PNG);
        reader->readSurface(pixels.data(), SIZE * 4, SIZE, SIZE, gr::SurfaceFormat::SURFACE_A8B8G8R8, nullptr,
                            gr::SurfaceFormat());
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}

// Context::loadTexture: decoding and uploading into a GL texture (llvmpipe).
void loadTexture(benchmark::State& state)
{
    const std::string& file = picture();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        state.SkipWithError("no X display: run under scripts/test-services.sh");
        return;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
    XMapWindow(display, window);
    // Waits until the server has created and mapped the window before a context is made on it.
    XSync(display, False);
    {
        // Scoped so the context is released before its window and display are destroyed.
        lang::Ptr<gr::GLES2_Context> context = new gr::GLES2_Context(64, 64, 0, window, display);
        for (auto _ : state)
        {
            lang::Ptr<gr::Texture> texture = context->loadTexture(file.c_str());
            // Waits for GL to finish the upload, so the time includes it rather than only queueing
            // it.
            glFinish();
            benchmark::DoNotOptimize(texture.ptr());
        }
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}

} // namespace

// Each iteration takes milliseconds, so a two-second minimum gives enough repetitions.
BENCHMARK(libpngDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(readerDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(loadTexture)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
