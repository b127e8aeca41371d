#include "picture/failure.h"
#include "picture/pack_row.h"
#include "picture/picture.h"

long RowBytes(const Picture& picture) { return long(picture.header.height) * picture.header.bytesPerLine; }

void CheckPicture(Picture& picture, const std::string& label) {
    const PictureHeader& h = picture.header;
    picture.mode = FindColourMode(h.mode);
    if (!picture.mode)
        throw Failure(label + ": colour mode " + std::to_string(h.mode) +
                      (picture.hasHeader ? "" : " (from -m)") + " is not 0, 2 or 8");
    const struct {
        const char* name;
        int value;
    } sizes[] = {{"width", h.width}, {"height", h.height}, {"bytesPerLine", h.bytesPerLine}};
    for (const auto& field : sizes)
        if (field.value < 0)
            throw Failure(label + ": header " + field.name + " " + std::to_string(field.value) +
                          " is negative");
    // Past this check the expanders read no byte beyond a stored row and
    // store no byte beyond a writer's row buffer (picture.h), whatever the
    // header's values.
    const int needed = LeastBytesPerLine(h.width, picture.mode->colours);
    if (needed > h.bytesPerLine)
        throw Failure(label + ": header width " + std::to_string(h.width) + " needs " +
                      std::to_string(needed) + " bytes per line in " +
                      std::to_string(picture.mode->colours) + " colours, but bytesPerLine is " +
                      std::to_string(h.bytesPerLine));
}
