// The inner pieces of the writers on rows of a large picture: row expansion,
// PCX plane building and run coding, GIF LZW coding, and the EPS run builder
// with its hex output. Outputs go to /dev/null through a large stdio buffer,
// as the program's do. With KAVLO_BENCH_PICTURE naming a picture and
// KAVLO_BENCH_OUTPUT a file, the PCX writer also codes that whole picture
// into the file, beside the same planes written uncompressed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

#include "formats/eps_encoder.h"
#include "formats/gif_lzw.h"
#include "formats/writers.h"
#include "picture/picture.h"

namespace {

constexpr int Width = 8192;

// Row bytes of a kind: 0 noise, 1 flat (long runs), 2 short runs of 3 bytes.
std::vector<uint8_t> Bytes(size_t n, int kind, uint32_t seed = 1) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; i++) {
        switch (kind) {
            case 0: bytes[i] = uint8_t(random()); break;
            case 1: bytes[i] = uint8_t(i / 600 % 2 ? 0xFF : 0x00); break;
            default: bytes[i] = uint8_t(i % 3 == 0 ? random() : bytes[i - 1]); break;
        }
    }
    return bytes;
}

const char* KindName(int kind) { return kind == 0 ? "noise" : kind == 1 ? "flat" : "short runs"; }

struct NullOutput {
    NullOutput() : file(std::fopen("/dev/null", "wb")), buffer(1 << 20) {
        std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    }
    ~NullOutput() { std::fclose(file); }
    FILE* file;
    std::vector<char> buffer;
};

void Expand(benchmark::State& state, RowExpander expand, int storedBytes) {
    const int packing = int(state.range(0));
    std::vector<uint8_t> stored = Bytes(size_t(storedBytes), 0);
    std::vector<uint8_t> dest(8 * size_t(storedBytes) + 8);
    for (auto _ : state) {
        expand(dest.data(), stored.data(), Width, int16_t(packing));
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Width);
    state.SetLabel("pixels; packing " + std::to_string(packing));
}

void BM_ExpandRow2(benchmark::State& state) { Expand(state, ExpandRow2, Width / 8); }
void BM_ExpandRow4(benchmark::State& state) { Expand(state, ExpandRow4, Width / 4); }
void BM_ExpandRow8(benchmark::State& state) { Expand(state, ExpandRow8, Width / 4); }
BENCHMARK(BM_ExpandRow2)->Arg(0)->Arg(1);
BENCHMARK(BM_ExpandRow4)->Arg(0)->Arg(2)->Arg(4);
BENCHMARK(BM_ExpandRow8)->Arg(0)->Arg(4);

// One plane row of an 8192-pixel picture: 1024 bytes.
void BM_PCXEncodeLine(benchmark::State& state) {
    const int kind = int(state.range(0));
    std::vector<uint8_t> line = Bytes(Width / 8, kind);
    NullOutput out;
    for (auto _ : state) PCXEncodeLine(out.file, line.data(), int(line.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
    state.SetLabel(KindName(kind));
}
BENCHMARK(BM_PCXEncodeLine)->DenseRange(0, 2);

// The plane rows of one stored row of 8192 pixels, in 4 and 8 colours.
void BM_PCXBuildPlanes(benchmark::State& state) {
    const int colours = int(state.range(0));
    std::vector<uint8_t> stored = Bytes(Width / 4, 0);
    std::vector<uint8_t> planes(3 * Width / 8);
    for (auto _ : state) {
        PCXBuildPlanes(planes.data(), Width / 8, stored.data(), Width, colours);
        benchmark::DoNotOptimize(planes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Width);
    state.SetLabel("pixels; " + std::to_string(colours) + " colours");
}
BENCHMARK(BM_PCXBuildPlanes)->Arg(4)->Arg(8);

// A whole picture from a file into a file, as the program converts it: run
// coded by WritePCX (0), or its planes written as they are (1), which is
// what the run coding is measured against.
void BM_PCXPicture(benchmark::State& state) {
    const char* picture = std::getenv("KAVLO_BENCH_PICTURE");
    const char* output = std::getenv("KAVLO_BENCH_OUTPUT");
    if (!picture || !output) {
        state.SkipWithError("KAVLO_BENCH_PICTURE and KAVLO_BENCH_OUTPUT name no files");
        return;
    }
    const bool coded = state.range(0) == 0;
    for (auto _ : state) {
        // A new file each time: rewriting one that holds the last run's
        // bytes makes the file system write them out first.
        state.PauseTiming();
        std::remove(output);
        state.ResumeTiming();
        FILE* in = std::fopen(picture, "rb");
        FILE* out = std::fopen(output, "wb");
        uint8_t header[PictureHeaderSize];
        // The program's buffer sizes.
        if (in) std::setvbuf(in, nullptr, _IOFBF, 1 << 16);
        if (out) std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
        std::optional<PictureHeader> h;
        if (in) h = ParsePictureHeader(header, std::fread(header, 1, sizeof header, in));
        if (!out || !h) {
            state.SkipWithError("cannot open the picture or the output, or the picture has no header");
            break;
        }
        const int width = h->width, height = h->height, bytesPerLine = h->bytesPerLine;
        const ColourMode& mode = *FindColourMode(h->mode);
        Picture picture;
        picture.header = *h;
        picture.mode = &mode;
        picture.rows.stream = in;
        StoredRows& rows = picture.rows;
        if (coded) {
            WriteSettings settings;
            settings.identification = "";
            WritePCX(out, picture, settings);
        } else {
            const int planes = mode.colours == 4 ? 2 : 3, planeBytes = ((width + 7) / 8 + 1) & ~1;
            std::vector<uint8_t> stored(static_cast<size_t>(bytesPerLine)), plane(static_cast<size_t>(planes * planeBytes));
            for (int r = 0; r < height; r++) {
                ReadStoredRow(rows, stored.data(), bytesPerLine);
                PCXBuildPlanes(plane.data(), planeBytes, stored.data(), width, mode.colours);
                std::fwrite(plane.data(), 1, plane.size(), out);
            }
        }
        std::fclose(in);
        std::fclose(out);
    }
    state.SetLabel(coded ? "run coded" : "planes uncompressed");
}
BENCHMARK(BM_PCXPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 256 rows of 8192 four-colour pixels through the LZW coder.
void BM_LZWCompressImage(benchmark::State& state) {
    const int kind = int(state.range(0));
    const int height = 256, bytesPerLine = Width / 4;
    std::vector<uint8_t> rows = Bytes(size_t(height) * bytesPerLine, kind);
    NullOutput out;
    for (auto _ : state) {
        FILE* in = fmemopen(rows.data(), rows.size(), "rb");
        StoredRows stored{in};
        LZWCompressImage(3, out.file, stored, Width, height, bytesPerLine, ExpandRow4, WriteSettings{});
        std::fclose(in);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Width * height);
    state.SetLabel(std::string("pixels; ") + KindName(kind));
}
BENCHMARK(BM_LZWCompressImage)->DenseRange(0, 2);

// One plane row at 2 bits per sample (2048 bytes) through the run builder
// and the hex line writer: noise is nearly all literal runs, so mostly hex
// output; flat rows are nearly all repeat runs, so mostly run building.
void BM_EPSPutPlaneRow(benchmark::State& state) {
    const int kind = int(state.range(0));
    std::vector<uint8_t> row = Bytes(Width / 4, kind);
    NullOutput out;
    EPSEncoder encoder;
    EPSResetEncoder(encoder, 2);
    for (auto _ : state) EPSPutPlaneRow(encoder, out.file, row.data(), int(row.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(row.size()));
    state.SetLabel(KindName(kind));
}
BENCHMARK(BM_EPSPutPlaneRow)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
