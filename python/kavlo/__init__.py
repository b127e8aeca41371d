"""Stored screen pictures in Python, through libkavlo.

A screen picture is a bit-plane copy of a display's memory in 2, 4 or 8
fixed colours: a 10-byte header (magic 4A FC, width, height, bytes per line,
colour mode) and its rows, or a headerless dump of 128-byte lines.

    >>> import kavlo
    >>> picture = kavlo.open("testcard.pic")
    >>> picture.width, picture.height, picture.colours
    (512, 256, 4)
    >>> picture.save("testcard.png")

``open`` reads a picture, ``info`` tells what ``kavlo --info`` tells of it,
``from_indices``, ``from_rgb`` and ``from_image`` make one, as ``kavlo
--to-picture`` does.
Every failure of the library is a ``kavlo.Error`` (an ``OSError``) with the
library's status and the line the kavlo program prints. ``import
kavlo.pillow`` teaches Pillow to open and save screen pictures.

The library is ``libkavlo.so.0`` as the dynamic loader finds it, or the file
the environment variable ``KAVLO_LIBRARY`` names when the module is first
imported. Nothing is compiled for Python; numpy is imported only by
``Picture.to_array`` and Pillow only by ``Picture.to_pillow`` and
``kavlo.pillow``.
"""
import ctypes
import errno
import io
import numbers
import os
import stat
import sys
import threading

from . import _library as _c

__all__ = [
    "Error", "Picture", "open", "info", "from_indices", "from_rgb", "from_image", "library_version",
    "FORMATS", "TIFF_COMPRESSIONS",
]

__version__ = "0.8.0"

_lib = _c.lib

# The formats save() writes, by name, and the file extensions that choose
# them when no format is named, from the library's list: a format is named
# by the last word of its name before any parenthesis ("PCX" pcx, "TIFF
# (LZW)" tiff, "screen picture" picture), TIFF's variants by the
# parenthesis ("lzw", "packbits", "none").
def _formats():
    names, codes, compressions, extensions = [], {}, {}, {}
    for code, name, chosen_by in _c.formats():
        base, _, variant = name.partition(" (")
        key = base.split()[-1].lower()
        if key not in names:
            names.append(key)
        if variant:
            compressions[variant.rstrip(")").lower()] = code
        else:
            codes[key] = code
        for extension in chosen_by:
            extensions[extension] = key
    return tuple(names), compressions, codes, extensions


FORMATS, TIFF_COMPRESSIONS, _FORMAT_CODES, _EXTENSIONS = _formats()
_LAYOUTS = {"indices": _c.ROW_INDICES, "rgb": _c.ROW_RGB, "rgba": _c.ROW_RGBA,
            "stored": _c.ROW_STORED}


def library_version():
    """The version of the libkavlo the module runs with, as text: "0.8.0"."""
    return _lib.kavlo_version_string().decode()


class Error(OSError):
    """A failure of libkavlo.

    ``status`` is the library's status, a negative int (``kavlo.h``'s
    ``KAVLO_E...`` values), ``name`` its name (``"KAVLO_ETRUNCATED"``), and
    ``message`` (also ``str(error)``) the line the kavlo program prints on
    standard error for the same failure, without a program name: for a
    picture opened by its path, or from a file object whose ``name`` is a
    str (an open file's), the very line, naming it (``short.pic: input ends
    6 bytes before the end of the picture``, ``photo.pic: is a PNG file, not
    a screen picture``); for bytes and other file objects the library's,
    which calls the input ``input`` where the program names the file or
    ``standard input``; for a made picture the image is ``image`` where the
    program names the file it read.
    """

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.name = _c.STATUS_NAMES.get(status, str(status))
        self.message = message

    def __str__(self):
        return self.message

    def __reduce__(self):
        return (type(self), (self.status, self.message))


class _TextStream(TypeError):
    """A file object that reads or writes str, found in a callback."""


def _failure(status, context=None, cause=None, label=None):
    """The Error for `status`, with the context's message when it has one,
    its input named `label` as the program names it. An interruption in a
    callback (KeyboardInterrupt, SystemExit), and a text stream found in
    one, are raised as themselves."""
    if cause is not None and (not isinstance(cause, Exception) or isinstance(cause, _TextStream)):
        raise cause
    raw = _lib.kavlo_last_message(context) if context else b""
    # The library names a path, or a name it was given, by its bytes; the
    # name is put back as the program shows it (below).
    if label is not None and raw and raw.startswith(_shown_bytes(label) + b": "):
        raw = b"input" + raw[len(_shown_bytes(label)):]
    message = _c.text(raw)
    if not message:
        message = _c.text(_lib.kavlo_strerror(status))
    if label is not None:
        message = _program_line(message, label)
    error = Error(status, message)
    error.__cause__ = cause
    return error


def _program_line(message, path):
    """The library's line as the program prints it for the file `path`: the
    program names the file where the library says "input"; control bytes of
    the name as \\xHH, bytes that are not UTF-8 as os.fsdecode gives them."""
    if not message.startswith("input: "):
        return message
    return _shown(path) + message[len("input"):]


def _shown_bytes(path):
    """`path`'s bytes as the messages show them: control bytes as \\xHH."""
    shown = bytearray()
    for byte in os.fsencode(path):
        shown += b"\\x%02X" % byte if byte < 0x20 or byte == 0x7F else bytes([byte])
    return bytes(shown)


def _shown(path):
    """`path` as the program's messages show it: control bytes as \\xHH."""
    return os.fsdecode(_shown_bytes(path))


def _address(data):
    """The address of the bytes object `data`'s own buffer (no copy)."""
    return ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value


def _headerless_mode(mode):
    if mode is None:
        return _c.MODE_AUTO
    if isinstance(mode, bool) or not isinstance(mode, int):
        raise TypeError(f"mode must be None or an int, not {type(mode).__name__}")
    if not 0 <= mode <= 255:
        raise ValueError(f"mode {mode} is not a colour mode (0, 2 or 8)")
    return mode


# ---- Sources: what a picture's contexts are opened from ----------------------
#
# Each source opens a context on its input, and again when a reading of the
# rows must start afresh and its input can give them again (`reopenable`):
# kavlo_read_row starts from the first row only in a new context or after
# an encoding. `seekable` says whether the context itself can encode any
# number of times (memory, a regular file, a made picture) or reads its
# rows once (a stream). A callback's Python exception is kept in `exception`
# for the Error it becomes.

class _Source:
    reopenable = True
    seekable = True
    exception = None
    label = None  # the file's name, where the program names it in its lines

    def close(self):
        pass

    def as_dump(self):
        """The source that reads the input again as a dump in 4 colours."""
        self.mode = 0
        return self


class _MemorySource(_Source):
    def __init__(self, data, mode):
        self.data = data  # kept: the context reads it until it is closed
        self.mode = mode

    def open(self, context):
        return _lib.kavlo_open_memory(_address(self.data), len(self.data), self.mode, ctypes.byref(context))


def _check_readable(path):
    """Raises the OSError of a file that cannot be opened for reading, or
    IsADirectoryError for a folder, before the library is asked (which
    would say the same in its line)."""
    try:
        os.close(os.open(path, os.O_RDONLY))
    except OSError as error:
        raise OSError(error.errno, os.strerror(error.errno), path) from None
    if os.path.isdir(path):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)


class _FileSource(_Source):
    """A named file, opened by the library (kavlo_open_path) for each context,
    which names it in its messages as the program does."""

    def __init__(self, path, mode):
        self.path = self.label = path
        self.mode = mode
        _check_readable(path)

    def open(self, context):
        return _lib.kavlo_open_path(os.fsencode(self.path), self.mode, ctypes.byref(context))


class _StreamSource(_Source):
    """A binary file object, read through a callback in order."""
    seekable = False

    def __init__(self, fileobj, mode):
        self.fileobj = fileobj
        self.mode = mode
        # A file object's own name, when it is a text (not a pipe's number),
        # names it in the messages.
        name = getattr(fileobj, "name", None)
        self.label = name if isinstance(name, str) else None
        self.reopenable = _seekable(fileobj)
        self.start = fileobj.tell() if self.reopenable else 0
        self.opened = False
        self.delivered = 0  # bytes handed to the library since the last opening
        # While a stream that cannot seek is opened without a mode, the bytes
        # it gives, so that a dump can be read again from them (as_dump).
        self.kept = None
        readinto = getattr(fileobj, "readinto", None)

        def read(user, buffer, size):
            try:
                if readinto is not None:
                    got = readinto((ctypes.c_char * size).from_address(buffer))
                    if got is None:
                        raise BlockingIOError("the file object has no bytes ready")
                else:
                    data = fileobj.read(size)
                    if isinstance(data, str):
                        raise _TextStream("kavlo.open reads a binary file object, but its read() gave str: "
                                          "open the file in binary mode ('rb')")
                    got = len(data)
                    if got > size:
                        raise ValueError(f"read({size}) gave {got} bytes")
                    ctypes.memmove(buffer, data, got)
                self.delivered += got
                if self.kept is not None:
                    self.kept += ctypes.string_at(buffer, got)
                return got
            except BaseException as error:  # kept for the Error, never into C
                self.exception = error
                return -1

        self.callback = _c.READ_FN(read)  # kept: the context calls it until it is closed

    def open(self, context):
        if self.opened:
            self.fileobj.seek(self.start)
        self.opened = True
        self.exception = None
        self.delivered = 0
        self.kept = bytearray() if self.mode == _c.MODE_AUTO and not self.reopenable else None
        try:
            return _lib.kavlo_open_stream(self.callback, None, self.mode, ctypes.byref(context))
        finally:
            kept, self.kept = self.kept, None
            self.last_kept = bytes(kept) if kept is not None else None

    def as_dump(self):
        if self.reopenable:
            return super().as_dump()
        # The library has read the whole dump: it is read again from the
        # bytes it was given.
        return _MemorySource(self.last_kept, 0)


class _MadeSource(_Source):
    """An image made into a screen picture by kavlo_make."""

    def __init__(self, data, width, height, layout, palette, mode, nearest):
        self.data = data  # kept: the library reads the pixels again as rows are made
        self.palette = palette
        channels = len(data) // (width * height)
        self.image = _c.Image(ctypes.sizeof(_c.Image), width, height, layout, _address(data),
                              width * channels,
                              _address(palette) if palette is not None else None,
                              len(palette) // 3 if palette is not None else 0)
        self.options = _c.MakeOptions()
        _lib.kavlo_make_options_init(ctypes.byref(self.options))
        self.options.mode = mode
        self.options.nearest = 1 if nearest else 0

    def open(self, context):
        return _lib.kavlo_make(ctypes.byref(self.image), ctypes.byref(self.options), ctypes.byref(context))


def _refused_dump(context):
    """Whether the failed `context` is a dump refused for want of a mode."""
    if not context:
        return False
    info = _c.Info()
    info.struct_size = ctypes.sizeof(_c.Info)
    return _lib.kavlo_get_info(context, ctypes.byref(info)) == _c.OK and not info.has_header


def _seekable(fileobj):
    try:
        return bool(fileobj.seekable()) and fileobj.tell() >= 0
    except (AttributeError, OSError, ValueError):
        return False


def _source(source, mode):
    """The source for a path, bytes or a binary file object."""
    mode = _headerless_mode(mode)
    if isinstance(source, (str, os.PathLike)):
        return _FileSource(os.fspath(source), mode)
    if isinstance(source, bytes):
        return _MemorySource(source, mode)
    if isinstance(source, memoryview) and source.format not in ("B", "b", "c"):
        # Its bytes would be the items' machine form: an array of objects' would be addresses.
        raise TypeError(f"a picture is read from bytes, not a memoryview of items of format {source.format!r}")
    if isinstance(source, (bytearray, memoryview)):
        return _MemorySource(bytes(source), mode)  # a copy: the caller may change theirs
    if hasattr(source, "read"):
        if isinstance(source, io.TextIOBase):
            raise TypeError(f"a picture is read from a binary file object, not a text stream "
                            f"({type(source).__name__}): open the file in binary mode ('rb')")
        return _StreamSource(source, mode)
    raise TypeError(f"a picture is read from a path, bytes or a binary file object, "
                    f"not {type(source).__name__}")


# ---- The picture -------------------------------------------------------------

class Picture:
    """An open screen picture: its facts, its rows, and its files in every format.

    Made by ``kavlo.open``, ``kavlo.from_indices``, ``kavlo.from_rgb`` and
    ``kavlo.from_image``; closed by ``close()``, at the end of a ``with``
    block, or when it is collected. One picture may be used by several
    threads; their uses of it take turns.

    Facts: ``width``, ``height``, ``colours`` (2, 4 or 8), ``mode`` (the
    mode byte, 0, 2 or 8), ``header`` (True for a picture with the header,
    False for a headerless dump), ``bytes_per_line``, ``picture_bytes``,
    ``file_bytes`` (None when not known: a picture with the header read
    from a file object, whose end the library never reads; ``kavlo.info``
    counts it), ``missing`` (the bytes of the rows the input lacks: 0 when
    it is whole; None until the rows of such a picture have been read),
    ``changed`` (a made picture's pixels moved to the nearest
    colour) and ``palette``, the mode's colours as (red, green, blue)
    tuples, colour value 0 first.

    A picture whose input ends before its last row gives every row
    all the same, those past the end as the kavlo program converts them;
    unless it was opened with ``allow_short=True``, each reading of the rows
    and each saving then raises ``kavlo.Error`` (``KAVLO_ETRUNCATED``) once
    it is done, as the program writes the file and fails.
    """

    def __init__(self, source, allow_short=False):
        self._source = source
        self._allow_short = allow_short
        self._lock = threading.RLock()
        self._context = None
        self._used = False       # a reading or an encoding has begun on the context
        self._failed = False     # the context refuses further work
        self._generation = 0     # counts the readings begun, so an older one knows it is stale
        try:
            self._open()
        except BaseException:
            source.close()
            raise

    def _open(self):
        if self._context:
            _lib.kavlo_close(self._context)
            self._context = None
        context = _c.ContextPointer()
        status = self._source.open(context)
        if status == _c.EREFUSED and getattr(self._source, "mode", None) == _c.MODE_AUTO and _refused_dump(context):
            # Without a mode a dump is read in 4 colours, as the program
            # without -m converts one; the library, given no mode, refuses
            # it but tells its facts.
            _lib.kavlo_close(context)
            self._source = self._source.as_dump()
            context = _c.ContextPointer()
            status = self._source.open(context)
        self._context = context if context else None
        self._used = False
        self._failed = False
        if status == _c.OK and self._source.label is not None:
            status = _lib.kavlo_set_name(self._context, os.fsencode(self._source.label))
        if status != _c.OK:
            error = _failure(status, context, self._source.exception, self._source.label)
            if self._context:
                _lib.kavlo_close(self._context)
                self._context = None
            raise error
        info = _c.Info()
        info.struct_size = ctypes.sizeof(_c.Info)
        self._check(_lib.kavlo_get_info(self._context, ctypes.byref(info)))
        rgb = (ctypes.c_uint8 * (3 * _c.MAX_COLOURS))()
        colours = ctypes.c_int()
        self._check(_lib.kavlo_get_palette(self._context, rgb, ctypes.byref(colours)))
        self.width = info.width
        self.height = info.height
        self.bytes_per_line = info.bytes_per_line
        self.mode = info.mode
        self.colours = info.colours
        self.header = bool(info.has_header)
        self.picture_bytes = info.picture_bytes
        self.changed = info.pixels_changed
        self.palette = [tuple(rgb[3 * v:3 * v + 3]) for v in range(colours.value)]
        self._update_sizes(info)

    def _update_sizes(self, info=None):
        if info is None:
            info = _c.Info()
            info.struct_size = ctypes.sizeof(_c.Info)
            if _lib.kavlo_get_info(self._context, ctypes.byref(info)) != _c.OK:
                return
        self.file_bytes = info.file_bytes if info.file_bytes >= 0 else None
        self.missing = info.missing_bytes if info.missing_bytes >= 0 else None
        self.changed = info.pixels_changed  # an image file's, counted as its rows are made

    def _check(self, status):
        if status < 0:
            if status not in (_c.EINVAL, _c.ESTATE):
                self._failed = True
            raise _failure(status, self._context, self._source.exception, self._source.label)
        return status

    def _ready(self, rows):
        """The context, ready for a reading of the rows (`rows`) or an encoding."""
        if self._context is None:
            raise ValueError("the picture is closed")
        if self._failed or (self._used and (rows or not self._source.seekable)):
            if self._source.reopenable:
                self._open()
            elif rows and not self._failed:
                # A stream's rows held in memory start again after an
                # encoding; rows that are spent are refused, with the
                # library's message.
                self._encode(_c.FORMAT_PICTURE, None, _discard)
        self._used = True
        self._generation += 1  # a reading under way is stale now
        self._source.exception = None
        return self._context

    def _end(self, status):
        """After the last row or an encoding: the sizes now known, the status checked."""
        self._update_sizes()
        if status == _c.ETRUNCATED:
            self._failed = True
            if self._allow_short:
                return
        self._check(status)

    def _encode(self, code, options, write):
        status = _lib.kavlo_encode_callback(self._context, code, options, write, None)
        self._end(status)

    def close(self):
        """Releases the library's context and the input (a named file's stream)."""
        with self._lock:
            if self._context:
                _lib.kavlo_close(self._context)
                self._context = None
            self._source.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self):
        kind = "picture" if self.header else "dump"
        return f"<kavlo.Picture {kind} {self.width}x{self.height}, {self.colours} colours>"

    def row_size(self, layout="indices"):
        """The bytes one row takes in `layout`."""
        return {"indices": self.width, "rgb": 3 * self.width, "rgba": 4 * self.width,
                "stored": self.bytes_per_line}[_layout(layout)[0]]

    def rows(self, layout="indices"):
        """The rows, top row first, each a bytes object.

        `layout` is "indices" (a byte a pixel, its colour value, the index
        into ``palette``), "rgb" (red, green, blue bytes a pixel), "rgba"
        (and 255) or "stored" (the stored row, ``bytes_per_line`` bytes).
        Each call starts again from the first row; a picture read from a
        file object that cannot seek gives its rows once (but a headerless
        dump, which the library holds whole, any number of times). The rows
        come as the iteration asks for them; another use of the picture
        before it ends makes it stop with RuntimeError.
        """
        name, code = _layout(layout)
        size = self.row_size(name)
        buffer = ctypes.create_string_buffer(size)
        with self._lock:
            context = self._ready(rows=True)
            generation = self._generation
        while True:
            with self._lock:
                if generation != self._generation or context is not self._context:
                    raise RuntimeError("another use of the picture began while its rows were read")
                status = _lib.kavlo_read_row(context, code, buffer, size)
                if status == _c.OK:
                    row = buffer.raw
                else:
                    self._generation += 1
                    if status == _c.DONE:
                        self._update_sizes()
                        return
                    self._end(status)
                    return
            yield row

    def to_array(self, layout="indices"):
        """The rows as a numpy array of uint8: height x width of palette
        indices, or height x width x 3 (or 4) for "rgb" ("rgba"), or
        height x bytes_per_line for "stored"."""
        import numpy

        name, code = _layout(layout)
        size = self.row_size(name)
        shape = (self.height, self.width, {"rgb": 3, "rgba": 4}[name]) if name in ("rgb", "rgba") \
            else (self.height, size)
        array = numpy.empty(shape, numpy.uint8)
        base = array.ctypes.data
        with self._lock:
            context = self._ready(rows=True)
            for y in range(self.height):
                self._check(_lib.kavlo_read_row(context, code, base + y * size, size))
            # The call after the last row says whether the input held them all.
            status = _lib.kavlo_read_row(context, code, ctypes.create_string_buffer(size), size)
            if status == _c.DONE:
                self._update_sizes()
            else:
                self._end(status)
        return array

    def to_pillow(self):
        """The picture as a Pillow image of mode "P" with the mode's palette."""
        from PIL import Image

        image = Image.new("P", (self.width, self.height))
        image.putpalette([v for colour in self.palette for v in colour])
        # Pasted a block of rows at a time, so the rows are never all held twice.
        block = max(1, (1 << 20) // max(1, self.width))
        y = 0
        pending = []
        for row in self.rows():
            pending.append(row)
            if len(pending) == block:
                image.paste(Image.frombytes("P", (self.width, len(pending)), b"".join(pending)), (0, y))
                y += len(pending)
                pending = []
        if pending:
            image.paste(Image.frombytes("P", (self.width, len(pending)), b"".join(pending)), (0, y))
        return image

    def save(self, target, format=None, *, texts=True, compression=None):
        """Writes the picture to `target` in `format`, every byte as the kavlo program writes it.

        `target` is a path or a binary file object (written at its position,
        in order; it need not seek). `format` is one of ``kavlo.FORMATS``:
        "pcx", "bmp", "gif", "png", "eps", "tiff" or "picture" (the screen
        picture with the header, as ``kavlo --to-picture`` writes it), in
        any case; without one, a path's extension chooses it (.pcx, .bmp,
        .gif, .png, .eps, .tif, .tiff, .pic). `compression` is TIFF's:
        "lzw" (the default, ``-t``), "packbits" (``-Tp``) or "none"
        (``-Tn``). ``texts=False`` leaves the texts out (the GIF comment,
        the PNG's and the TIFF's Software text; ``--no-text``).

        A named file is replaced; after a failure it is removed, except
        when the input ended early, whose file is written whole, as the
        program writes it, before kavlo.Error says so. A device or a FIFO
        the name stands for is written and never removed. A failed write
        is a kavlo.Error naming the system's reason, as the program's line
        does: "out.png: No space left on device".

        A file object's ``write`` may take less than it is given, as a raw
        stream does: the rest is written again. A ``write`` that returns 0,
        None (a stream that would block), a negative number or more than
        it was given, or that raises, fails the save with kavlo.Error,
        ``KAVLO_EWRITE``, whose ``__cause__`` is the OSError saying so, or
        the exception it raised, and whose ``errno`` is that OSError's. A
        text stream, or an object whose ``write`` refuses bytes, is
        refused with TypeError before anything is written.
        """
        code = _format_code(target, format, compression)
        options = _c.EncodeOptions()
        _lib.kavlo_encode_options_init(ctypes.byref(options))
        options.no_text = 0 if texts else 1
        if isinstance(target, (str, os.PathLike)):
            self._save_file(os.fspath(target), code, options)
            return
        if not hasattr(target, "write"):
            raise TypeError(f"a picture is saved to a path or a binary file object, not {type(target).__name__}")
        _refuse_text_writer(target)
        kept = []

        def write(user, data, size):
            try:
                _write_all(target, ctypes.string_at(data, size))
                return 0
            except BaseException as error:  # kept for the Error, never into C
                kept.append(error)
                # The library's line names the system's reason, when there is one.
                ctypes.set_errno(error.errno if isinstance(error, OSError) and error.errno else 0)
                return 1

        callback = _c.WRITE_FN(write)
        with self._lock:
            self._ready(rows=False)
            status = _lib.kavlo_encode_callback(self._context, code, ctypes.byref(options), callback, None)
            if kept:
                self._failed = status not in (_c.EINVAL, _c.ESTATE)
                raise _write_failure(status, self._context, kept[0])
            self._end(status)

    def _save_file(self, path, code, options):
        # What a failure removes is the file save() wrote: a device, a FIFO
        # or a socket the name stands for (/dev/full) stays.
        try:
            removable = stat.S_ISREG(os.stat(path).st_mode)
        except OSError:
            removable = True
        stream = _c.fopen(os.fsencode(path), b"wb")
        if not stream:
            error = ctypes.get_errno()
            raise OSError(error, os.strerror(error), path)
        written = False
        try:
            with self._lock:
                self._ready(rows=False)
                status = _lib.kavlo_encode_file(self._context, code, ctypes.byref(options), stream)
                closed = _c.fclose(stream)
                stream = None
                if status == _c.OK and closed != 0:
                    error = ctypes.get_errno()
                    raise OSError(error, os.strerror(error), path)
                written = status in (_c.OK, _c.ETRUNCATED)
                try:
                    self._end(status)
                except Error as error:
                    # The program names the file it writes where the library says "output".
                    if error.message.startswith("output: "):
                        error.message = _shown(path) + error.message[len("output"):]
                        error.args = (error.message,)
                    raise
        finally:
            if stream:
                _c.fclose(stream)
            if not written and removable:
                try:
                    os.remove(path)
                except OSError:
                    pass


def _refuse_text_writer(target):
    """Refuses, before anything is written, a file object that writes str:
    a text stream, or one whose write() rejects bytes."""
    if isinstance(target, io.TextIOBase):
        raise TypeError(f"a picture is saved to a binary file object, not a text stream "
                        f"({type(target).__name__}): open the file in binary mode ('wb')")
    if isinstance(target, (io.RawIOBase, io.BufferedIOBase)):
        return
    try:
        target.write(b"")
    except (TypeError, AttributeError) as error:  # str's methods asked of bytes, or bytes refused
        raise TypeError(f"a picture is saved to a binary file object, but the {type(target).__name__}'s "
                        f"write() takes no bytes ({error})") from None


def _write_all(target, data):
    """Writes all of `data` to the file object `target`: after a short write
    the rest again, from where it stopped. A write() that returns 0, None, a
    negative number or more than it was given raises OSError saying so,
    for nothing can say how much of the data it took."""
    view = memoryview(data)
    while view:
        asked = len(view)
        returned = target.write(data if asked == len(data) else view)
        if returned is None:
            raise OSError(f"write() of {asked} bytes returned None: the file object took none "
                          f"(a stream that would block returns None)")
        if isinstance(returned, bool) or not isinstance(returned, numbers.Integral):
            raise OSError(f"write() of {asked} bytes returned {returned!r}, not the number of bytes written")
        done = int(returned)
        if done <= 0:
            raise OSError(f"write() of {asked} bytes returned {done}: the file object took none")
        if done > asked:
            raise OSError(f"write() of {asked} bytes returned {done}, more than it was given")
        view = view[done:]


def _write_failure(status, context, cause):
    """The Error for a save whose file object's write() failed with `cause`:
    the library's line, which names the system's reason when `cause` is an
    OSError with an errno, else what the cause says; its errno the cause's."""
    error = _failure(status, context, cause)
    if isinstance(cause, OSError) and cause.errno:
        error.errno = cause.errno
    else:
        error.message = f"output: {cause}" if str(cause) else f"output: {type(cause).__name__}"
        error.args = (error.message,)
    return error


def _discard(user, data, size):
    return 0


_discard = _c.WRITE_FN(_discard)


def _layout(layout):
    name = layout.lower() if isinstance(layout, str) else layout
    if name not in _LAYOUTS:
        raise ValueError(f"layout {layout!r} is not one of {', '.join(_LAYOUTS)}")
    return name, _LAYOUTS[name]


def _format_code(target, format, compression):
    if format is None:
        if not isinstance(target, (str, os.PathLike)):
            raise ValueError("saving to a file object needs a format")
        extension = os.path.splitext(os.fsdecode(os.fspath(target)))[1].lower()
        if extension not in _EXTENSIONS:
            raise ValueError(f"no format is known by the extension {extension!r}; name one of "
                             f"{', '.join(FORMATS)}")
        format = _EXTENSIONS[extension]
    name = format.lower() if isinstance(format, str) else format
    if name == "tiff":
        key = "lzw" if compression is None else compression
        if key not in TIFF_COMPRESSIONS:
            raise ValueError(f"TIFF compression {compression!r} is not lzw, packbits or none")
        return TIFF_COMPRESSIONS[key]
    if name not in _FORMAT_CODES:
        raise ValueError(f"format {format!r} is not one of {', '.join(FORMATS)}")
    if compression is not None:
        raise ValueError(f"compression is TIFF's, not {name}'s")
    return _FORMAT_CODES[name]


# ---- Opening and facts -------------------------------------------------------

def open(source, mode=None, *, allow_short=False):
    """Opens the screen picture in `source`: a path, bytes or a binary file object.

    `mode` is the colour mode of a headerless dump, as the program's
    ``-m``: 0 (4 colours), 2 or 8; with None a dump is in 4 colours and an
    input that begins like a file of another format (PNG, GIF, ...) is
    refused by that name. A path is read through the C library, its rows
    from the file as they are needed; bytes are read where they are (a
    bytearray or memoryview of bytes is copied first; one of other items is
    refused with TypeError); a file object is read from
    its position, in order, through ``read``/``readinto`` calls the library
    makes as it needs bytes, so a pipe or a socket serves as well, and it
    may read past the picture's end. A file object that cannot seek gives
    the rows once.

    A text stream (``io.StringIO``, a file opened with "r"), or a file
    object whose ``read`` gives str, is refused with TypeError.
    A file that cannot be opened raises OSError (FileNotFoundError, ...);
    a refused input raises kavlo.Error with the program's line, such as
    "photo.pic: is a PNG file, not a screen picture". An input that ends before
    its picture does opens; see ``Picture`` and `allow_short`.
    """
    return Picture(_source(source, mode), allow_short)


_INFO_KEYS = ("header", "width", "height", "bytesPerLine", "mode", "colours", "pictureBytes",
              "fileBytes", "missing")


def info(source, mode=None):
    """What ``kavlo --info`` prints for `source`, as the dict of its JSON line.

    The keys of a picture: name, header, width, height, bytesPerLine, mode,
    colours, pictureBytes, fileBytes, missing; of an input the program
    would refuse: name and error, the line the program prints. Nothing is
    raised for a refused input, nor for a path that cannot be opened
    (``{"name": ..., "error": "No such file or directory"}``).

    `name` is a path's own text (a path given as bytes decoded as
    ``os.fsdecode`` does, so bytes that are not UTF-8 are surrogate escapes,
    as the program writes them), and None for bytes and file objects, as
    the program gives None (``null``) for its standard input. A file object
    is read to its end, to count its bytes, as the program reads a pipe.
    """
    name = os.fsdecode(os.fspath(source)) if isinstance(source, (str, os.PathLike)) else None
    try:
        opened = _source(source, mode)
        picture = Picture(opened, allow_short=True)
    except Error as error:
        # The program's "error" leaves out the name its "name" holds, or
        # the name its messages give the input.
        label = name if name is not None else opened.label
        named = ("input" if label is None else _shown(label)) + ": "
        message = error.message
        return {"name": name, "error": message[len(named):] if message.startswith(named) else message}
    except OSError as error:
        if error.errno is None or name is None:
            raise
        return {"name": name, "error": os.strerror(error.errno)}
    with picture:
        facts = {"name": name, "header": picture.header, "width": picture.width,
                 "height": picture.height, "bytesPerLine": picture.bytes_per_line,
                 "mode": picture.mode, "colours": picture.colours,
                 "pictureBytes": picture.picture_bytes, "fileBytes": picture.file_bytes,
                 "missing": picture.missing}
        if facts["fileBytes"] is None:
            # A picture with the header from a file object: the rest counted.
            source_ = picture._source
            total = source_.delivered + _drain(source_.fileobj)
            facts["fileBytes"] = total
            facts["missing"] = max(0, picture.picture_bytes - (total - 10))
    return facts


def _drain(fileobj):
    count = 0
    while True:
        data = fileobj.read(1 << 16)
        if not data:
            return count
        count += len(data)


# ---- The way back ------------------------------------------------------------

# The item formats of a buffer of pixels: integers of any size, and bools
# (a bilevel image's array); the values must be 0 to 255.
_INTEGER_FORMATS = frozenset("bBhHiIlLqQnN?c")


def _grid(pixels, depth):
    """`pixels` as (bytes, width, height, channels): a byte a pixel (depth 1)
    or 3 or 4 a pixel (depth 3), from a buffer (numpy arrays and the like)
    or from rows of values or of colour tuples."""
    what = "indices" if depth == 1 else "pixels"
    try:
        view = memoryview(pixels)
    except TypeError:
        view = None
    except (ValueError, NotImplementedError) as error:  # a buffer of items a memoryview cannot hold
        raise TypeError(f"the {what} are integers 0 to 255, not {_items(pixels, None)} ({error})") from None
    if view is not None:
        if view.format.lstrip("@=<>!") not in _INTEGER_FORMATS:
            raise TypeError(f"the {what} are integers 0 to 255, not {_items(pixels, view)}")
        want = 2 if depth == 1 else 3
        if view.ndim != want:
            raise ValueError(f"a buffer of {what} has {want} dimensions, not {view.ndim}")
        if depth == 3 and view.shape[2] not in (3, 4):
            raise ValueError(f"a pixel has 3 or 4 values (red, green, blue, alpha), not {view.shape[2]}")
        height, width = view.shape[0], view.shape[1]
        channels = 1 if depth == 1 else view.shape[2]
        if view.format in ("B", "c"):
            return view.tobytes(), width, height, channels
        return _bytes(view.tolist(), depth), width, height, channels
    if isinstance(pixels, (str, numbers.Number)):
        raise TypeError(f"the {what} are a buffer or rows, not {type(pixels).__name__}")
    rows = list(pixels)
    return _bytes(rows, depth), (len(rows[0]) if rows else 0), len(rows), (1 if depth == 1 else 3)


def _items(buffer, view):
    """What a buffer holds, for a refusal: numpy's name for its type, else
    the buffer's item format."""
    dtype = getattr(buffer, "dtype", None)
    if dtype is not None:
        return f"values of dtype {dtype} ({type(buffer).__name__})"
    return f"items of format {view.format!r}" if view is not None else type(buffer).__name__


def _byte_values(values, where):
    """`values` as bytes, each 0 to 255; a refusal names `where` they are."""
    try:
        return bytes(values)
    except TypeError as error:
        raise TypeError(f"{where} holds something other than values 0 to 255 ({error})") from None
    except ValueError:
        raise ValueError(f"{where} holds a value outside 0 to 255") from None


def _bytes(rows, depth):
    """Rows of values (depth 1) or of colour tuples (depth 3) as bytes, all
    rows as wide as the first."""
    width = None
    parts = []
    for y, row in enumerate(rows):
        kind = "values" if depth == 1 else "(red, green, blue) tuples"
        try:
            row = row if isinstance(row, (bytes, bytearray)) else list(row)
        except TypeError:
            raise TypeError(f"row {y} is not a row of {kind}, but {type(row).__name__}") from None
        try:
            pixels = row if depth == 1 else [tuple(pixel) for pixel in row]
        except TypeError:
            raise TypeError(f"row {y} is not a row of {kind}") from None
        if depth == 1:
            values = _byte_values(row, f"row {y}")
        else:
            for x, pixel in enumerate(pixels):
                if len(pixel) not in (3, 4):
                    raise ValueError(f"the pixel at {x},{y} has {len(pixel)} values, not red, green, blue (alpha)")
            values = _byte_values([v for pixel in pixels for v in pixel[:3]], f"row {y}")
        count = len(pixels)
        if width is None:
            width = count
        elif count != width:
            raise ValueError(f"row {y} is {count} pixels wide, row 0 {width}")
        parts.append(values)
    return b"".join(parts)


def _palette_bytes(colours):
    """A palette, given as (red, green, blue) tuples or as flat values, as bytes."""
    colours = list(colours)
    if colours and isinstance(colours[0], numbers.Integral):
        flat = _byte_values(colours, "the palette")
    else:
        flat = b""
        for i, colour in enumerate(colours):
            try:
                colour = tuple(colour)
            except TypeError:
                raise TypeError(f"colour {i} of the palette is not (red, green, blue) but "
                                f"{type(colour).__name__}") from None
            if len(colour) != 3:
                raise ValueError(f"colour {i} has {len(colour)} values, not red, green and blue")
            flat += _byte_values(colour, f"colour {i} of the palette")
    if len(flat) % 3 or not 1 <= len(flat) // 3 <= 256:
        raise ValueError("a palette holds 1 to 256 colours of red, green and blue")
    return flat


def _make(data, width, height, channels, palette, mode, nearest):
    layout = {1: _c.ROW_INDICES, 3: _c.ROW_RGB, 4: _c.ROW_RGBA}[channels]
    if width < 1 or height < 1:
        raise ValueError(f"an image of {width} x {height} pixels has no pixel")
    mode = _c.MODE_AUTO if mode is None else _headerless_mode(mode)
    return Picture(_MadeSource(data, width, height, layout, palette, mode, nearest))


def from_indices(indices, colours, *, mode=None, nearest=False):
    """Makes a screen picture of an image of palette indices, as
    ``kavlo --to-picture`` makes one of an indexed PNG.

    `indices` is a 2-dimensional buffer (a numpy array of height x width,
    of any integer type) or rows of values 0 to 255 (bytes, lists);
    `colours` the palette, 1 to 256 (red, green, blue) tuples, or their
    values one after another (as Pillow's ``getpalette()`` gives them).

    The colour mode: `mode` (0, 2 or 8) names it; else, when the palette's
    first 2, 4 or 8 entries are exactly that mode's colours and every index
    is below that count, the indices are kept in that mode; else the
    fewest of 2, 4 and 8 colours that hold every colour used. A colour
    outside the mode is refused (kavlo.Error, ``KAVLO_EIMAGE``, "image:
    colour #8040c0 at 12,3 is not one of the 4 colours") unless `nearest`
    moves it to the mode's nearest colour; ``changed`` counts the pixels
    moved. In 8 colours each stored pixel is two columns wide: columns
    0-1, 2-3, ... must be equal; with `nearest` and no `mode`, a picture
    whose columns do not pair is made in 4 colours instead.

    A buffer of anything but integers (a numpy array of dtype object or
    float) raises TypeError, as do rows holding anything but values; a
    buffer of another number of dimensions, rows of two widths or a value
    outside 0 to 255 raise ValueError, each naming what was wrong.
    """
    data, width, height, _ = _grid(indices, 1)
    return _make(data, width, height, 1, _palette_bytes(colours), mode, nearest)


def from_rgb(pixels, nearest=False, *, mode=None):
    """Makes a screen picture of an image of colours, as ``kavlo
    --to-picture`` makes one of an RGB PNG.

    `pixels` is a 3-dimensional buffer (a numpy array of height x width x
    3, or x 4 with alpha, which is ignored) or rows of (red, green, blue)
    tuples. The colour mode is `mode` (0, 2 or 8), else the fewest of 2, 4
    and 8 colours that hold every colour used; `nearest` moves colours
    outside the mode to its nearest one. Refusals are those of
    ``from_indices``.
    """
    data, width, height, channels = _grid(pixels, 3)
    return _make(data, width, height, channels, None, mode, nearest)


# ---- Any image into a screen picture -----------------------------------------

_DITHERS = {"floyd-steinberg": _c.DITHER_FLOYD_STEINBERG, "atkinson": _c.DITHER_ATKINSON,
            "ordered": _c.DITHER_ORDERED, "none": _c.DITHER_NONE}
# The largest picture, in columns and rows.
_MAX_SIDE = 32767


def from_image(image, mode=None, *, fit=None, size=None, dither=None, smooth=False, nearest=False):
    """Makes a screen picture of an image, as ``kavlo --to-picture`` makes
    one with the same options, byte for byte.

    `image` is a Pillow image, a path, the bytes of an image file or a
    binary file object (read to its end). A file is read by the library
    as the program reads it (a path through a stream of its own): PNG,
    GIF, TIFF, BMP, PCX, JPEG or WebP, known by its first bytes, so Pillow
    is not needed. A Pillow image gives its pixels: "P" (and "PA") its
    indices and palette, "1", "L" (and "LA") their greys, "RGB", "RGBA"
    and "RGBX" their colours; alpha is left out, as the program leaves it
    out. "CMYK", "YCbCr", "LAB" and "HSV" images are taken as Pillow
    converts them to "RGB"; other modes (such as "I;16", whose values
    Pillow's conversion clips at 255) are refused: give their file.

    `mode` is the colour mode (0, 2 or 8, the program's ``-m``), else the
    mode the colours choose, or with `dither` the one whose dithered
    picture is nearest the image. ``fit=(width, height)`` scales the image
    to fit inside that many screen pixels, keeping its shape
    (``--fit=WxH``); ``size=(width, height)`` scales it to exactly that
    (``--size=WxH``); in 8 colours a stored pixel is two columns wide,
    and the scaling takes that into account. ``smooth=True`` enlarges
    smoothly rather than repeating pixels (``--smooth``). `dither` is
    "floyd-steinberg", "atkinson", "ordered" (Bayer 8 x 8) or "none"
    (each pixel the nearest colour, no error spread), as
    ``--dither=...``; any of them moves colours to the mode's as
    `nearest` does. Without `dither`, `nearest` moves colours outside the
    mode to its nearest one (``--nearest``); else they are refused.

    ``changed`` counts the pixels moved. For a file made at its own size
    without `dither` it counts them as the rows are made: it is whole once
    they have been read or the picture saved.

    A wrong argument raises TypeError or ValueError naming it; an image the
    program refuses raises kavlo.Error with the program's line (naming a
    path as the program names it; for bytes, other file objects and Pillow
    images the library's, which calls the input ``input`` or ``image``).
    A file that cannot be opened raises OSError.
    """
    if not _c.has_image_input():
        raise RuntimeError(f"kavlo.from_image needs libkavlo 0.8.0 or later, not {library_version()}")
    options = _c.MakeOptions()
    _lib.kavlo_make_options_init_size(ctypes.byref(options), ctypes.sizeof(options))
    options.mode = _c.MODE_AUTO if mode is None else _headerless_mode(mode)
    options.nearest = 1 if nearest else 0
    options.dither = _dither(dither)
    if fit is not None and size is not None:
        raise ValueError("fit and size cannot both be given: fit scales inside (width, height), "
                         "size to exactly it")
    wanted = size if size is not None else fit
    if wanted is not None:
        options.fit_width, options.fit_height = _side_pair("size" if size is not None else "fit", wanted)
        options.exact_size = 1 if size is not None else 0
    elif smooth:
        raise ValueError("smooth=True needs fit or size: it says how an image is enlarged")
    options.smooth = 1 if smooth else 0
    return Picture(_image_source(image, options))


def _dither(dither):
    if dither is None:
        return _c.DITHER_OFF
    if not isinstance(dither, str):
        raise TypeError(f"dither must be None or a str, not {type(dither).__name__}")
    if dither not in _DITHERS:
        raise ValueError(f"dither {dither!r} is not one of {', '.join(_DITHERS)}")
    return _DITHERS[dither]


def _side_pair(keyword, value):
    """A (width, height) of screen pixels given as `keyword`, checked."""
    try:
        width, height = value
    except (TypeError, ValueError):
        raise TypeError(f"{keyword} must be a (width, height) pair, not {value!r}") from None
    for side in (width, height):
        if isinstance(side, bool) or not isinstance(side, int):
            raise TypeError(f"{keyword} must be a (width, height) pair of ints, not {value!r}")
    if not (1 <= width <= _MAX_SIDE and 1 <= height <= _MAX_SIDE):
        raise ValueError(f"{keyword}={value!r}: a width and a height are 1 to {_MAX_SIDE} pixels")
    return width, height


class _ImageFileSource(_Source):
    """An image file's bytes, read and made into a screen picture by the
    library (kavlo_open_image_memory), which reads them again as it makes
    the rows, in order only: each later reading opens them afresh."""
    seekable = False

    def __init__(self, data, options, label):
        self.data = data  # kept: the context may read it until it is closed
        self.options = options
        self.label = label

    def open(self, context):
        return _lib.kavlo_open_image_memory(_address(self.data), len(self.data), ctypes.byref(self.options),
                                            ctypes.byref(context))


class _ImagePathSource(_Source):
    """A named image file, read and made into a screen picture by the library
    (kavlo_open_image_file) through a stream opened for each context, which
    reads it again as it makes the rows, in order only: each later reading
    opens it afresh."""
    seekable = False

    def __init__(self, path, options):
        self.path = self.label = path
        self.options = options
        self.stream = None
        _check_readable(path)

    def open(self, context):
        self.close()  # the last context's stream: that context is closed
        self.stream = _c.fopen(os.fsencode(self.path), b"rb")
        if not self.stream:
            error = ctypes.get_errno()
            raise OSError(error, os.strerror(error), self.path)
        return _lib.kavlo_open_image_file(self.stream, ctypes.byref(self.options), ctypes.byref(context))

    def close(self):
        if self.stream:
            _c.fclose(self.stream)
            self.stream = None


class _PillowSource(_MadeSource):
    """A Pillow image's pixels, made into a screen picture by kavlo_make
    with from_image's options."""

    def __init__(self, data, width, height, layout, palette, options):
        super().__init__(data, width, height, layout, palette, options.mode, options.nearest)
        self.options = options


def _image_source(image, options):
    pillow = sys.modules.get("PIL.Image")
    if pillow is not None and isinstance(image, pillow.Image):
        return _PillowSource(*_pillow_pixels(image), options)
    if isinstance(image, (str, os.PathLike)):
        return _ImagePathSource(os.fspath(image), options)
    if isinstance(image, (bytes, bytearray, memoryview)):
        return _ImageFileSource(bytes(image), options, None)
    if hasattr(image, "read"):
        name = getattr(image, "name", None)
        data = image.read()
        if not isinstance(data, bytes):
            raise TypeError(f"an image's file object gives bytes, not {type(data).__name__}")
        return _ImageFileSource(data, options, name if isinstance(name, str) else None)
    raise TypeError(f"an image is a Pillow image, a path, bytes or a binary file object, "
                    f"not {type(image).__name__}")


def _greys():
    """The palette of a grey image's values, as kavlo_make takes its indices."""
    return bytes(v for v in range(256) for _ in range(3))


_PILLOW_MODES = ("1", "L", "LA", "P", "PA", "RGB", "RGBA", "RGBX", "CMYK", "YCbCr", "LAB", "HSV")


def _pillow_pixels(image):
    """A Pillow image as (pixels, width, height, layout, palette) for
    kavlo_make: indices with their palette, or colours; alpha left out."""
    width, height = image.size
    if width < 1 or height < 1:
        raise ValueError(f"an image of {width} x {height} pixels has no pixel")
    kind = image.mode
    if kind in ("P", "PA"):
        palette = image.getpalette("RGB")
        if not palette:
            raise ValueError("the Pillow image of mode P has no palette")
        indices = image if kind == "P" else image.getchannel(0)
        return indices.tobytes(), width, height, _c.ROW_INDICES, bytes(palette)
    if kind in ("1", "L", "LA"):
        grey = image.convert("L") if kind == "1" else image if kind == "L" else image.getchannel(0)
        return grey.tobytes(), width, height, _c.ROW_INDICES, _greys()
    if kind == "RGB":
        return image.tobytes(), width, height, _c.ROW_RGB, None
    if kind in ("RGBA", "RGBX"):
        return image.tobytes(), width, height, _c.ROW_RGBA, None
    if kind in ("CMYK", "YCbCr", "LAB", "HSV"):
        return image.convert("RGB").tobytes(), width, height, _c.ROW_RGB, None
    raise ValueError(f"a Pillow image of mode {kind} is not one from_image takes ({', '.join(_PILLOW_MODES)}): "
                     f"give its file, or convert it first")
