// WebP through libwebp, loaded when first used: a RIFF file ("RIFF", its
// size from byte 8 on as a 32-bit little-endian number, "WEBP") of one
// still image, lossy (VP8) or lossless (VP8L), or an animation (VP8X with
// ANIM and ANMF chunks) of which the first frame counts, as it shows on
// its canvas: the frame's rectangle at its place, the rest of the canvas
// transparent black. libwebp decodes whole images only, so the file and
// the decoded image are held; each pixel gives its 8-bit red, green and
// blue as stored, however transparent, as the PNG reader takes them.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/image_reader.h"
#include "formats/webp_library.h"
#include "picture/buffer_sizes.h"
#include "picture/byte_order.h"
#include "picture/failure.h"

namespace {

const char* StatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "its data is damaged";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "it uses a feature libwebp does not read";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "its data ends early";
        default: return "it cannot be decoded";
    }
}

struct DemuxCloser {
    const WebPDemuxLibrary* lib;
    void operator()(WebPDemuxer* demux) const { lib->Delete(demux); }
};

struct WebPReader : ImageReader {
    std::string label;
    // The decoded image, 3 bytes (red, green, blue) a pixel, rows of
    // 3 * width bytes top first: libwebp stores that much into it, told
    // its size and stride.
    std::unique_ptr<uint8_t[]> image;
    int row = 0;

    void ReadRow(uint32_t* pixels) override {
        const uint8_t* p = image.get() + size_t(row++) * size_t(width) * 3;
        for (int x = 0; x < width; x++, p += 3) pixels[x] = uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
    }
};

// The whole file, as long as its RIFF header says, read from its first
// byte. Memory grows as the bytes arrive, so a header that claims more than
// the file holds costs no more than the file.
std::vector<uint8_t> ReadRIFF(FILE* in, const std::string& label, const ImageLimits& limits) {
    std::vector<uint8_t> bytes(12);
    if (std::fread(bytes.data(), 1, 12, in) != 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WEBP", 4) != 0) {
        if (std::ferror(in)) throw Failure(FailureKind::Read, SystemError(label, errno));
        throw Failure(FailureKind::Image, label + ": WebP has no whole RIFF header");
    }
    const uint64_t size = uint64_t(Little32(&bytes[4])) + 8;
    // fread stores at most the buffer's size; any size reads the same bytes.
    uint8_t buffer[BufferSize(1 << 16, 16)];
    while (bytes.size() < size) {
        if (bytes.size() > limits.heldBytes)
            throw Failure(FailureKind::Image, label + ": WebP file is larger than the " +
                          std::to_string(limits.heldBytes >> 20) + " MiB kavlo holds");
        const size_t got = std::fread(buffer, 1, std::min<uint64_t>(sizeof buffer, size - bytes.size()), in);
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    if (std::ferror(in)) throw Failure(FailureKind::Read, SystemError(label, errno));
    if (bytes.size() < size)
        throw Failure(FailureKind::Image, label + ": WebP ends after " + std::to_string(bytes.size()) + " of the " +
                      std::to_string(size) + " bytes its RIFF header gives");
    return bytes;
}

// Decodes the first frame of an animation into the canvas, which is
// canvasWidth x canvasHeight and zeroed: transparent black.
void DecodeFirstFrame(const std::vector<uint8_t>& bytes, WebPReader& reader) {
    const WebPDemuxLibrary& demuxLib = LoadWebPDemuxLibrary();
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPDemuxer, DemuxCloser> demux(
        demuxLib.DemuxInternal(&data, 0, nullptr, WEBP_DEMUX_ABI_VERSION), DemuxCloser{&demuxLib});
    if (!demux) throw Failure(FailureKind::Image, reader.label + ": libwebp cannot read its animation's chunks");
    WebPIterator frame;
    if (!demuxLib.GetFrame(demux.get(), 1, &frame))
        throw Failure(FailureKind::Image, reader.label + ": WebP animation has no frame");
    const int x = frame.x_offset, y = frame.y_offset, w = frame.width, h = frame.height;
    const WebPData fragment = frame.fragment;
    demuxLib.ReleaseIterator(&frame);
    if (x < 0 || y < 0 || w < 1 || h < 1 || w > reader.width - x || h > reader.height - y)
        throw Failure(FailureKind::Image, reader.label + ": WebP's first frame lies outside its canvas");
    const size_t stride = size_t(reader.width) * 3, at = size_t(y) * stride + size_t(x) * 3;
    const size_t room = stride * size_t(reader.height) - at;
    if (!LoadWebPLibrary().DecodeRGBInto(fragment.bytes, fragment.size, reader.image.get() + at, room, int(stride)))
        throw Failure(FailureKind::Image, reader.label + ": libwebp cannot decode its first frame: its data is damaged");
}

}  // namespace

std::unique_ptr<ImageReader> OpenWebPReader(FILE* in, const std::string& label, const ImageLimits& limits) {
    const WebPLibrary& lib = LoadWebPLibrary();
    const std::vector<uint8_t> bytes = ReadRIFF(in, label, limits);
    WebPBitstreamFeatures features;
    const VP8StatusCode status = lib.GetFeaturesInternal(bytes.data(), bytes.size(), &features, WEBP_DECODER_ABI_VERSION);
    if (status != VP8_STATUS_OK) throw Failure(FailureKind::Image, label + ": libwebp cannot read it: " + StatusText(status));
    CheckImageSize(features.width, features.height, label, limits);
    auto reader = std::make_unique<WebPReader>();
    reader->label = label;
    reader->width = features.width;
    reader->height = features.height;
    const size_t stride = size_t(features.width) * 3, size = stride * size_t(features.height);
    reader->image = HeldImage<uint8_t>(size, label, limits);
    if (features.has_animation) {
        std::memset(reader->image.get(), 0, size);
        DecodeFirstFrame(bytes, *reader);
    } else {
        if (!lib.DecodeRGBInto(bytes.data(), bytes.size(), reader->image.get(), size, int(stride)))
            throw Failure(FailureKind::Image, label + ": libwebp cannot decode it: its data is damaged");
    }
    return reader;
}
