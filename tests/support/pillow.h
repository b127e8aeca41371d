// Pictures decoded by Pillow, an independent reader of PNG and TIFF files,
// compared with the colours the stored rows give every pixel.
#pragma once

#include <gtest/gtest.h>

#include "support.h"

// Pillow's reading of `path` as RGB, written out as a PPM for ParsePPM.
inline std::optional<RgbImage> DecodeWithPillow(const std::string& path) {
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1]).convert('RGB')\n"
        "sys.stdout.buffer.write(b'P6\\n%d %d\\n255\\n' % im.size + im.tobytes())\n";
    RunResult decoded = RunTool({"/usr/bin/python3", "-c", script, path});
    if (decoded.status != 0) {
        ADD_FAILURE() << "Pillow cannot read " << path << ": " << decoded.err;
        return std::nullopt;
    }
    return ParsePPM(decoded.out);
}
