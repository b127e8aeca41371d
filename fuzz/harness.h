// What the fuzz targets share: a private folder for the files they write,
// and the bound that keeps one input's conversion short.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

// A fresh folder for this process's output files, made on first use and
// removed with its files when the process ends.
const std::string& ScratchFolder();

// At most this many stored bytes a fuzzed picture may claim, unless its rows
// are so wide that fewer than MinFuzzedRows of them fit. A header can claim
// 32767 rows of 32767 bytes from a few bytes of input; every writer then
// encodes a gigabyte of rows, which tells the fuzzer nothing new and stalls
// it. Headers that claim more get fewer rows.
inline constexpr long MaxFuzzedRowBytes = 32768;

// The fewest rows a header keeps, however wide they are. Wide rows are where
// a writer codes long runs and where its coded bytes cross the ends of its
// buffers in the middle of a row, so the widest rows (32767 bytes) still
// come several at a time, each coded from where the row before left the
// buffers. Measured in the fuzz build, the costliest wide input (EPS, 8
// colours, 32767 pixels) takes about 8 ms a row: 8 rows take about 64 ms,
// as long as the costliest narrow inputs the byte bound already lets
// through (16384 rows of 2 bytes or 32767 of 1 with -v, a progress line a
// row: 50 to 80 ms); 16 rows would take twice as long.
inline constexpr long MinFuzzedRows = 8;

// The height to use in place of `height` for a header of `bytesPerLine`.
// Inline, so that the library's target, which links only libkavlo, has it.
inline int16_t BoundedHeight(int16_t height, int16_t bytesPerLine) {
    long rows = std::max(MaxFuzzedRowBytes / std::max<long>(bytesPerLine, 1), MinFuzzedRows);
    return height > rows ? int16_t(rows) : height;
}

// The letters the convert target's first byte chooses from: every format's
// letter in both cases (the upper case of TIFF's is -T, which takes the
// sub-letter). A byte past their end chooses no format.
const std::string& FuzzFormatLetters();

// The entry point of each target, for libFuzzer or the replay main.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
