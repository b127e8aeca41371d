// GIF through giflib: the first image, its own rectangle of the logical
// screen, with its local colour table or else the global one. Interlaced
// rows come in four passes (every 8th row from 0, every 8th from 4, every 4th
// from 2, every 2nd from 1), so such an image is read whole first.
#include <cstdio>
#include <memory>

#include "formats/gif_library.h"
#include "formats/image_reader.h"
#include "picture/failure.h"

namespace {

int ReadGIFBytes(GifFileType* gif, GifByteType* bytes, int n) {
    return int(std::fread(bytes, 1, size_t(n), static_cast<FILE*>(gif->UserData)));
}

struct GIFReader : ImageReader {
    const GIFLibrary& lib = LoadGIFLibrary();
    GifFileType* gif = nullptr;
    std::string label;
    // One row of `width` pixels, or `height` rows of an interlaced image.
    // giflib's DGifGetLine stores exactly the `width` pixels it is asked for,
    // and fails rather than decode more lines than the image holds; GetLine
    // is given the start of a row, row y of the whole at y * width.
    std::unique_ptr<GifPixelType[]> data;
    bool whole = false;
    int row = 0;

    ~GIFReader() override {
        int error;
        if (gif) lib.Close(gif, &error);
    }

    [[noreturn]] void Fail(int error) {
        const char* text = lib.ErrorString(error);
        throw Failure(FailureKind::Library, label + ": giflib error: " + (text ? text : "unknown error " + std::to_string(error)));
    }

    void GetLine(GifPixelType* line) {
        if (lib.GetLine(gif, line, width) != GIF_OK) Fail(gif->Error);
    }

    void ReadRow(uint32_t* pixels) override {
        const GifPixelType* p = data.get();
        if (whole) {
            p += size_t(row) * size_t(width);
        } else {
            GetLine(data.get());
        }
        for (int x = 0; x < width; x++) pixels[x] = p[x];
        row++;
    }

    // Skips records up to the first image's descriptor and reads it.
    void FindImage() {
        for (;;) {
            GifRecordType type;
            if (lib.GetRecordType(gif, &type) != GIF_OK) Fail(gif->Error);
            if (type == IMAGE_DESC_RECORD_TYPE) {
                if (lib.GetImageDesc(gif) != GIF_OK) Fail(gif->Error);
                return;
            }
            if (type == TERMINATE_RECORD_TYPE) throw Failure(FailureKind::Image, label + ": GIF holds no image");
            if (type == EXTENSION_RECORD_TYPE) {
                int code;
                GifByteType* block;
                if (lib.GetExtension(gif, &code, &block) != GIF_OK) Fail(gif->Error);
                while (block)
                    if (lib.GetExtensionNext(gif, &block) != GIF_OK) Fail(gif->Error);
            }
        }
    }
};

}  // namespace

std::unique_ptr<ImageReader> OpenGIFReader(FILE* in, const std::string& label, const ImageLimits& limits) {
    auto reader = std::make_unique<GIFReader>();
    reader->label = label;
    int error = 0;
    reader->gif = reader->lib.Open(in, ReadGIFBytes, &error);
    if (!reader->gif) reader->Fail(error);
    reader->FindImage();
    const GifImageDesc& image = reader->gif->Image;
    CheckImageSize(image.Width, image.Height, label, limits);
    reader->width = image.Width;
    reader->height = image.Height;
    // giflib makes a colour table of 1 << (its 3-bit size field + 1), at most
    // 256, entries; a pixel is a GifPixelType, a byte.
    const ColorMapObject* map = image.ColorMap ? image.ColorMap : reader->gif->SColorMap;
    if (!map) throw Failure(FailureKind::Image, label + ": GIF has no colour table for its first image");
    for (int i = 0; i < map->ColorCount; i++) {
        const GifColorType& c = map->Colors[i];
        reader->palette.push_back(uint32_t(c.Red) << 16 | c.Green << 8 | c.Blue);
    }
    reader->whole = image.Interlace;
    const size_t w = size_t(reader->width), h = size_t(reader->height);
    reader->data = reader->whole ? HeldImage<GifPixelType>(w * h, label, limits) : std::make_unique<GifPixelType[]>(w);
    if (reader->whole) {
        constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};  // by pass, 0 to 3
        for (int pass = 0; pass < 4; pass++)
            for (size_t y = size_t(start[pass]); y < h; y += size_t(step[pass])) reader->GetLine(reader->data.get() + y * w);
    }
    return reader;
}
