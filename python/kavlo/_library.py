"""libkavlo through ctypes: the library, its structs, constants and functions.

The library is ``libkavlo.so.0``, found as the system's dynamic loader finds
it, or the file the environment variable ``KAVLO_LIBRARY`` names. Every
prototype below is kavlo.h's; ctypes releases the GIL for each call, so two
threads convert two pictures at once, and takes it again in callbacks.
"""
import ctypes
import os

# Statuses.
OK = 0
DONE = 1
EINVAL = -1
ESTATE = -2
EFAILED = -3
ENOMEM = -4
ENOPICTURE = -5
EREFUSED = -6
ETRUNCATED = -7
EREAD = -8
EWRITE = -9
ELIBRARY = -10
EIMAGE = -11

STATUS_NAMES = {
    OK: "KAVLO_OK",
    DONE: "KAVLO_DONE",
    EINVAL: "KAVLO_EINVAL",
    ESTATE: "KAVLO_ESTATE",
    EFAILED: "KAVLO_EFAILED",
    ENOMEM: "KAVLO_ENOMEM",
    ENOPICTURE: "KAVLO_ENOPICTURE",
    EREFUSED: "KAVLO_EREFUSED",
    ETRUNCATED: "KAVLO_ETRUNCATED",
    EREAD: "KAVLO_EREAD",
    EWRITE: "KAVLO_EWRITE",
    ELIBRARY: "KAVLO_ELIBRARY",
    EIMAGE: "KAVLO_EIMAGE",
}

MODE_AUTO = -1
MAX_COLOURS = 8

# Layouts.
ROW_INDICES = 1
ROW_RGB = 2
ROW_RGBA = 3
ROW_STORED = 4

# How kavlo_make dithers (kavlo_make_options.dither), since 0.8.0.
DITHER_OFF = 0
DITHER_NONE = 1
DITHER_FLOYD_STEINBERG = 2
DITHER_ATKINSON = 3
DITHER_ORDERED = 4

# Formats.
FORMAT_PCX = 1
FORMAT_BMP = 2
FORMAT_GIF = 3
FORMAT_PNG = 4
FORMAT_EPS = 5
FORMAT_TIFF_LZW = 6
FORMAT_TIFF_PACKBITS = 7
FORMAT_TIFF_NONE = 8
FORMAT_PICTURE = 9

# The oldest library whose interface this module calls: 0.7.0 added
# kavlo_open_path, kavlo_set_name and the format list.
OLDEST_VERSION = (0 * 1000 + 7) * 1000 + 0


class Context(ctypes.Structure):
    """kavlo_ctx, opaque."""


ContextPointer = ctypes.POINTER(Context)

READ_FN = ctypes.CFUNCTYPE(ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
# A write callback hands the library the errno of a failed write through
# ctypes.set_errno, so that the library's line names the system's reason.
WRITE_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, use_errno=True)
PROGRESS_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_int)
WARNING_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)


class Info(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("has_header", ctypes.c_int),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("mode", ctypes.c_int),
        ("colours", ctypes.c_int),
        ("picture_bytes", ctypes.c_int64),
        ("file_bytes", ctypes.c_int64),
        ("missing_bytes", ctypes.c_int64),
        ("pixels_changed", ctypes.c_int64),
    ]


class EncodeOptions(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("no_text", ctypes.c_int),
        ("progress", PROGRESS_FN),
        ("warning", WARNING_FN),
        ("user", ctypes.c_void_p),
    ]


class Image(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("layout", ctypes.c_int),
        ("pixels", ctypes.c_void_p),
        ("stride", ctypes.c_size_t),
        ("palette", ctypes.c_void_p),
        ("palette_size", ctypes.c_int),
    ]


class MakeOptions(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("mode", ctypes.c_int),
        ("nearest", ctypes.c_int),
        # Since 0.8.0, set by kavlo_make_options_init_size; the function
        # kavlo_make_options_init, and an older library, set and read only
        # the fields above.
        ("dither", ctypes.c_int),
        ("fit_width", ctypes.c_int),
        ("fit_height", ctypes.c_int),
        ("exact_size", ctypes.c_int),
        ("smooth", ctypes.c_int),
    ]


class FormatInfo(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("format", ctypes.c_int),
        ("name", ctypes.c_char_p),
        ("letters", ctypes.c_char_p),
        ("pipe_key", ctypes.c_char_p),
        ("extensions", ctypes.c_char_p),
        ("mime_type", ctypes.c_char_p),
    ]


def _load():
    name = os.environ.get("KAVLO_LIBRARY") or "libkavlo.so.0"
    try:
        library = ctypes.CDLL(name)
    except OSError as error:
        raise ImportError(f"kavlo: cannot load {name}: {error}") from error
    pointer = ctypes.POINTER
    prototypes = {
        "kavlo_version": (ctypes.c_int, []),
        "kavlo_version_string": (ctypes.c_char_p, []),
        "kavlo_strerror": (ctypes.c_char_p, [ctypes.c_int]),
        "kavlo_last_message": (ctypes.c_char_p, [ContextPointer]),
        "kavlo_open_memory": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int,
                                             pointer(ContextPointer)]),
        "kavlo_open_file": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, pointer(ContextPointer)]),
        "kavlo_open_stream": (ctypes.c_int, [READ_FN, ctypes.c_void_p, ctypes.c_int,
                                             pointer(ContextPointer)]),
        "kavlo_open_path": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_int, pointer(ContextPointer)]),
        "kavlo_set_name": (ctypes.c_int, [ContextPointer, ctypes.c_char_p]),
        "kavlo_close": (None, [ContextPointer]),
        "kavlo_get_info": (ctypes.c_int, [ContextPointer, pointer(Info)]),
        "kavlo_get_palette": (ctypes.c_int, [ContextPointer, ctypes.c_void_p, pointer(ctypes.c_int)]),
        "kavlo_row_size": (ctypes.c_size_t, [ContextPointer, ctypes.c_int]),
        "kavlo_read_row": (ctypes.c_int, [ContextPointer, ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t]),
        "kavlo_encode_options_init": (None, [pointer(EncodeOptions)]),
        "kavlo_encode_callback": (ctypes.c_int, [ContextPointer, ctypes.c_int, pointer(EncodeOptions),
                                                 WRITE_FN, ctypes.c_void_p]),
        "kavlo_encode_file": (ctypes.c_int, [ContextPointer, ctypes.c_int, pointer(EncodeOptions),
                                             ctypes.c_void_p]),
        "kavlo_encode_memory": (ctypes.c_int, [ContextPointer, ctypes.c_int, pointer(EncodeOptions),
                                               pointer(ctypes.c_void_p), pointer(ctypes.c_size_t)]),
        "kavlo_free": (None, [ctypes.c_void_p]),
        "kavlo_format_count": (ctypes.c_int, []),
        "kavlo_format_get": (ctypes.c_int, [ctypes.c_int, pointer(FormatInfo)]),
        "kavlo_make_options_init": (None, [pointer(MakeOptions)]),
        "kavlo_make": (ctypes.c_int, [pointer(Image), pointer(MakeOptions), pointer(ContextPointer)]),
    }
    # Since 0.8.0: image files read by the library, and the options that
    # shape them. Without them the module works as before, and
    # kavlo.from_image says what it needs.
    later = {
        "kavlo_open_image_memory": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, pointer(MakeOptions),
                                                   pointer(ContextPointer)]),
        "kavlo_open_image_file": (ctypes.c_int, [ctypes.c_void_p, pointer(MakeOptions), pointer(ContextPointer)]),
        "kavlo_make_options_init_size": (None, [pointer(MakeOptions), ctypes.c_size_t]),
    }
    for function, (result, arguments) in prototypes.items():
        try:
            entry = getattr(library, function)
        except AttributeError as error:
            raise ImportError(f"kavlo: {name} lacks {function}") from error
        entry.restype = result
        entry.argtypes = arguments
    for function, (result, arguments) in later.items():
        entry = getattr(library, function, None)
        if entry is not None:
            entry.restype = result
            entry.argtypes = arguments
    version = library.kavlo_version()
    if version // 1000000 != OLDEST_VERSION // 1000000 or version < OLDEST_VERSION:
        raise ImportError(f"kavlo: {name} is version {library.kavlo_version_string().decode()}, "
                          f"not 0.x from 0.7.0")
    return library


lib = _load()


_IMAGE_INPUT = ("kavlo_open_image_memory", "kavlo_open_image_file", "kavlo_make_options_init_size")


def has_image_input():
    """Whether the library reads images and shapes them (0.8.0 and later)."""
    return all(hasattr(lib, function) for function in _IMAGE_INPUT)

# The C library's streams, for the files the library reads and writes
# through a FILE*.
_libc = ctypes.CDLL(None, use_errno=True)
fopen = _libc.fopen
fopen.restype = ctypes.c_void_p
fopen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
fclose = _libc.fclose
fclose.restype = ctypes.c_int
fclose.argtypes = [ctypes.c_void_p]
fseek = _libc.fseek
fseek.restype = ctypes.c_int
fseek.argtypes = [ctypes.c_void_p, ctypes.c_long, ctypes.c_int]


def formats():
    """The library's format list: (code, name, extensions) of each, in its order."""
    listed = []
    for index in range(lib.kavlo_format_count()):
        info = FormatInfo()
        info.struct_size = ctypes.sizeof(FormatInfo)
        if lib.kavlo_format_get(index, ctypes.byref(info)) != OK:
            raise ImportError(f"kavlo: the library does not give its format {index}")
        listed.append((info.format, info.name.decode(), info.extensions.decode().split()))
    return listed


def text(value):
    """A message of the library as str; bytes that are not UTF-8 as \\xHH."""
    return value.decode("utf-8", "backslashreplace") if value else ""
