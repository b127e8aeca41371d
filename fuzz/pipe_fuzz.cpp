// Pipe mode fed an arbitrary request stream. Byte 0 bit 0 gives -v; the
// rest is standard input: request lines and pictures.
//
// The request lines name the output files, so the stream could write
// anywhere on the machine. While RunPipeMode runs, the link wraps the calls
// that open an output by name (fopen, and libtiff's TIFFOpenExt as the TIFF
// writer loads it) and every name becomes one of a few files in the scratch
// folder; a name too long for the system stays too long, so that failure is
// still reached. The picture headers are read
// through a wrap too, which bounds their height as convert_fuzz bounds its
// picture's.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "harness.h"
#include "picture.h"
#include "picture_input.h"
#include "pipe.h"
#include "tiff_library.h"

#define READ_PICTURE_HEADER "_Z17ReadPictureHeaderP8_IO_FILERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt17basic_string_viewIcS4_E"

std::optional<Picture> RealReadPictureHeader(FILE* in, const std::string& label, std::string_view taken)
    asm("__real_" READ_PICTURE_HEADER);
std::optional<Picture> BoundedReadPictureHeader(FILE* in, const std::string& label, std::string_view taken)
    asm("__wrap_" READ_PICTURE_HEADER);

const TIFFLibrary& RealLoadTIFFLibrary() asm("__real__Z15LoadTIFFLibraryv");
const TIFFLibrary& ConfinedLoadTIFFLibrary() asm("__wrap__Z15LoadTIFFLibraryv");

extern "C" FILE* __real_fopen(const char* name, const char* mode);

namespace {

bool confining = false;

// Where a request's output name really goes.
std::string Confined(const char* name) {
    std::string n = name;
    if (n.size() > 255) return ScratchFolder() + "/" + std::string(256, 'n');
    return ScratchFolder() + "/f" + std::to_string(std::hash<std::string>{}(n) % 8);
}

}  // namespace

std::optional<Picture> BoundedReadPictureHeader(FILE* in, const std::string& label, std::string_view taken) {
    std::optional<Picture> picture = RealReadPictureHeader(in, label, taken);
    if (picture && picture->hasHeader)
        picture->header.height = BoundedHeight(picture->header.height, picture->header.bytesPerLine);
    return picture;
}

extern "C" FILE* __wrap_fopen(const char* name, const char* mode) {
    return __real_fopen(confining ? Confined(name).c_str() : name, mode);
}

namespace {

decltype(&TIFFOpenExt) realTIFFOpenExt;

TIFF* ConfinedTIFFOpenExt(const char* name, const char* mode, TIFFOpenOptions* options) {
    return realTIFFOpenExt(confining ? Confined(name).c_str() : name, mode, options);
}

}  // namespace

const TIFFLibrary& ConfinedLoadTIFFLibrary() {
    static const TIFFLibrary tiff = [] {
        TIFFLibrary loaded = RealLoadTIFFLibrary();
        realTIFFOpenExt = loaded.OpenExt;
        loaded.OpenExt = ConfinedTIFFOpenExt;
        return loaded;
    }();
    return tiff;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Options options;
    options.pipeMode = 1;
    options.progressChar = data[0] & 1 ? 13 : 0;
    ProgressChar = options.progressChar;
    // A zero-byte buffer is refused; an empty file stands in for it.
    FILE* in = size > 1 ? fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb")
                        : __real_fopen("/dev/null", "rb");
    if (!in) return 0;
    std::setvbuf(in, nullptr, _IONBF, 0);  // as standard input in pipe mode
    confining = true;
    RunPipeMode(in, options);
    confining = false;
    std::fclose(in);
    return 0;
}
