/*
 * Holds the one table that ties a format's name to the function that opens it, and the refusals of
 * images too large to read. Recognition, lookup by name and the lists in messages all walk this
 * table, so a row added to it reaches all three.
 */
#include <cstdint>
#include <cstring>

#include "formats/image_reader.h"
#include "picture/failure.h"

namespace {

// The order counts twice: messages list the names in it, and RecogniseInput takes the first row
// whose `beginsAs` accepts the file.
constexpr InputFormat Table[] = {
    {"PNG", OpenPNGReader}, {"GIF", OpenGIFReader}, {"TIFF", OpenTIFFReader},
    {"BMP", OpenBMPReader, BeginsAsBMP}, {"PCX", OpenPCXReader}, {"JPEG", OpenJPEGReader},
    {"WebP", OpenWebPReader},
};

}  // namespace

std::span<const InputFormat> InputFormats() { return Table; }

const InputFormat* FindInputFormat(const char* name) {
    // RecogniseInput passes null on when no signature matched, and strcmp must not be given it.
    if (!name) return nullptr;
    for (const InputFormat& f : Table)
        if (std::strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

std::string InputFormatList(const char* conjunction) {
    std::string list;
    const size_t n = std::size(Table);
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            if (i + 1 < n) {
                list += ", ";
            } else {
                list += ' ';
                list += conjunction;
                list += ' ';
            }
        }
        list += Table[i].name;
    }
    return list;
}

void CheckImageSize(long width, long height, const std::string& label, const ImageLimits& limits) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width < 1 || height < 1) throw Failure(FailureKind::Image, label + ": image of " + size + " pixels has no pixels");
    if (width > MaxPictureSide || height > MaxPictureSide)
        throw Failure(FailureKind::Image, label + ": image of " + size + " pixels is larger than a screen picture's " +
                      std::to_string(MaxPictureSide) + " x " + std::to_string(MaxPictureSide));
    // Both sides are within 1 to 32767 by now, so the casts meet no negative number and the
    // product, at most 1,073,676,289, cannot overflow.
    if (size_t(width) * size_t(height) > limits.pixels)
        throw Failure(FailureKind::Image, label + ": image of " + size + " pixels is larger than the " +
                      std::to_string(limits.pixels) + " pixels kavlo reads");
}

// Shifting by 20 gives whole MiB, rounded down: the default bound of 1 << 30 bytes prints as 1024.
void RefuseHeldImage(size_t bytes, const std::string& label, const ImageLimits& limits) {
    throw Failure(FailureKind::Image, label + ": its rows come out of order, and the " + std::to_string(bytes >> 20) +
                  " MiB it takes to put them in order are more than the " + std::to_string(limits.heldBytes >> 20) +
                  " MiB kavlo holds");
}
