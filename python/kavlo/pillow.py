"""Screen pictures in Pillow: importing this module registers the format.

    >>> import kavlo.pillow
    >>> from PIL import Image
    >>> image = Image.open("testcard.pic")      # mode "P", the mode's palette
    >>> image.save("copy.pic")                  # a screen picture again

``Image.open`` knows a screen picture by its header: the magic 4A FC and a
mode byte of 0, 2 or 8 at offset 8. It gives a "P" image with the mode's 2,
4 or 8 colours as its palette, its rows decoded by libkavlo when the image
is loaded. A headerless dump has nothing to know it by; open it with
``kavlo.open(source, mode=N).to_pillow()``.

A picture whose file ends before its last row raises kavlo.Error (an
OSError) when it is loaded, as Pillow does for its own truncated images,
unless ``PIL.ImageFile.LOAD_TRUNCATED_IMAGES`` is true: then the image is
given whole, the rows past the end as the kavlo program converts them.

``image.save(path)`` with the extension .pic, or ``format="KAVLO"``, writes
a screen picture with the header from a "P", "1", "L", "RGB" or "RGBA"
image, by the rules of ``kavlo --to-picture`` (see ``kavlo.from_indices``):
a "P" image's palette and indices as they are, "1" and "L" as the greys
their values are, "RGB" by its colours (and "RGBA" ignoring alpha). The
keywords ``mode=`` (0, 2 or 8) and ``nearest=True`` are those of the way
back. The MIME type is ``image/x-kavlo-picture``.
"""
import kavlo
from PIL import Image, ImageFile, ImagePalette

FORMAT = "KAVLO"
MIME_TYPE = "image/x-kavlo-picture"
EXTENSION = ".pic"

_MAGIC = b"\x4a\xfc"
_HEADER_SIZE = 10
_MODE_BYTES = (0, 2, 8)
# The rows decoded into the image at a time: about this many bytes of them.
_BLOCK_BYTES = 1 << 20

# Pillow 10.1 made Image.mode a property over _mode.
_MODE_ATTRIBUTE = "_mode" if isinstance(getattr(Image.Image, "mode", None), property) else "mode"


def _accept(prefix):
    return len(prefix) > 8 and prefix[:2] == _MAGIC and prefix[8] in _MODE_BYTES


def _tile(*fields):
    make = getattr(ImageFile, "_Tile", None)
    return make(*fields) if make else fields


class KavloImageFile(ImageFile.ImageFile):
    """A screen picture with the header, as Pillow opens it."""

    format = FORMAT
    format_description = "stored screen picture"

    def _open(self):
        header = self.fp.read(_HEADER_SIZE)
        if not _accept(header):
            raise SyntaxError("not a screen picture")
        # The library checks the header as a conversion does.
        try:
            with kavlo.open(header, allow_short=True) as picture:
                size = (picture.width, picture.height)
                palette = bytes(v for colour in picture.palette for v in colour)
                colours = picture.colours
        except kavlo.Error as error:
            raise SyntaxError(error.message) from error
        self._size = size
        setattr(self, _MODE_ATTRIBUTE, "P")
        self.palette = ImagePalette.raw("RGB", palette)
        self.info["colours"] = colours
        self.tile = [_tile("kavlo", (0, 0) + size, 0, ())]

    def _dump(self, file=None, format=None, **options):
        # What Image.show hands its viewer. Pillow's viewers ask for PNG with
        # save_all, which Pillow 9.4 cannot write for a palette of 16 colours
        # or fewer ("conversion not supported"); a picture is one frame, so
        # saving it alone writes the same image.
        options.pop("save_all", None)
        return super()._dump(file, format, **options)


class KavloDecoder(ImageFile.PyDecoder):
    """Decodes a whole screen picture from the image's file, through libkavlo."""

    _pulls_fd = True

    def decode(self, buffer):
        allow_short = bool(ImageFile.LOAD_TRUNCATED_IMAGES)
        with kavlo.open(self.fd, allow_short=allow_short) as picture:
            width, top = self.state.xsize, self.state.yoff
            block = max(1, _BLOCK_BYTES // width)
            pending = []
            y = 0
            for row in picture.rows():
                pending.append(row)
                if len(pending) == block:
                    self._put(b"".join(pending), y, len(pending))
                    y += len(pending)
                    pending = []
            if pending:
                self._put(b"".join(pending), y, len(pending))
        self.state.yoff = top
        return -1, 0

    def _put(self, data, y, count):
        # set_as_raw fills the state's extents: set them to these rows.
        self.state.yoff = y
        self.state.ysize = count
        self.set_as_raw(data, "P")


def _save(image, fp, filename):
    options = image.encoderinfo
    mode = options.get("mode")
    nearest = bool(options.get("nearest", False))
    width, height = image.size
    if image.mode == "P":
        palette = image.getpalette("RGB")
        if palette is None:
            raise OSError("the image has no palette")
        data, channels, palette = image.tobytes(), 1, bytes(palette)
    elif image.mode in ("1", "L"):
        grey = image if image.mode == "L" else image.convert("L")
        data, channels, palette = grey.tobytes(), 1, kavlo._greys()
    elif image.mode in ("RGB", "RGBA"):
        data, channels, palette = image.tobytes(), len(image.mode), None
    else:
        raise OSError(f"cannot write mode {image.mode} as {FORMAT}")
    with kavlo._make(data, width, height, channels, palette, mode, nearest) as picture:
        picture.save(fp, "picture")


Image.register_open(FORMAT, KavloImageFile, _accept)
Image.register_decoder("kavlo", KavloDecoder)
Image.register_save(FORMAT, _save)
Image.register_extensions(FORMAT, [EXTENSION])
Image.register_mime(FORMAT, MIME_TYPE)
