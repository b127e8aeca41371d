// The page's converters, over libkavlo compiled to WebAssembly: facts, rows,
// encodings, the PNG the page builds itself, the way back and the zip. No
// DOM here, so node runs it too (the benchmark does).
"use strict";

const KAVLO_OK = 0;
const KAVLO_EREFUSED = -6;
const KAVLO_ETRUNCATED = -7;
const KAVLO_MODE_AUTO = -1;
const KAVLO_ROW_INDICES = 1;
const KAVLO_ROW_RGBA = 3;
const KAVLO_FORMAT_PICTURE = 9;

// The formats the page offers, by their library codes in the page's order:
// the library's own encoders, and PNG, whose file the page builds from the
// library's rows (libpng cannot be loaded in a browser). TIFF is libtiff's,
// which has no browser build.
const OFFERED = [1, 3, 4, 2, 5];  // PCX, GIF, PNG, BMP, EPS
// Each as { key, name, extension, code, mime }, from the library's format
// list once the first Kavlo is made.
const FORMATS = [];

// The library's calls, with the module's memory: bytes in, bytes out, and
// the words its out-parameters take (32-bit pointers and sizes in wasm32).
class Kavlo {
  constructor(module) {
    this.m = module;
    // Out-parameters, 4 bytes each: the most one call stores is the context
    // at word 0 (an open or kavlo_make), or a pointer and a size at words 1
    // and 2 (an encoding, the rows); four words cover them.
    this.words = module._malloc(16);
    if (FORMATS.length === 0) FORMATS.push(...this.formats().filter((f) => OFFERED.includes(f.code))
      .sort((a, b) => OFFERED.indexOf(a.code) - OFFERED.indexOf(b.code)));
  }

  // The library's format list: kavlo_format_info in wasm32 is struct_size
  // and the code, then five pointers, 4 bytes each (web/kavlo_web.cpp
  // checks the layout).
  formats() {
    const size = 4 * 7;
    const info = this.m._malloc(size);
    const list = [];
    try {
      for (let i = 0; i < this.m._kavlo_format_count(); i++) {
        this.m.HEAPU8.fill(0, info, info + size);
        this.m.HEAPU32[info >> 2] = size;
        if (this.m._kavlo_format_get(i, info) !== KAVLO_OK) continue;
        const word = (n) => this.m.HEAPU32[(info >> 2) + n];
        const name = this.text(word(2));
        list.push({
          key: name.toLowerCase(), name, code: word(1),
          extension: this.text(word(5)).split(" ")[0].replace(/^\./, ""), mime: this.text(word(6)),
        });
      }
    } finally {
      this.m._free(info);
    }
    return list;
  }

  word(i) { return this.m.HEAPU32[(this.words >> 2) + i]; }

  text(pointer) { return pointer ? this.m.UTF8ToString(pointer) : ""; }

  // Copies `bytes` into the module, calls fn(pointer), frees them after.
  withBytes(bytes, fn) {
    const pointer = this.m._malloc(Math.max(1, bytes.length));
    this.m.HEAPU8.set(bytes, pointer);
    try {
      return fn(pointer);
    } finally {
      this.m._free(pointer);
    }
  }

  // Opens the picture in `bytes` (headerless mode as -m: -1, 0, 2, 8), calls
  // fn(ctx, status, message) and closes it. `name`, when given, is the
  // chosen file's, which the messages then name as the program names its
  // files: through kavlo_set_name for the picture's later failures, and in
  // place of the library's "input" for the opening's. With -1 a dump is read in 4
  // colours, as kavlo without -m converts one, and other formats are
  // refused: the library, given no mode, refuses a dump but tells its facts,
  // and the page opens it again in mode 0.
  withPicture(bytes, headerlessMode, fn, name) {
    return this.withBytes(bytes, (pointer) => {
      let status = this.m._kavlo_open_memory(pointer, bytes.length, headerlessMode, this.words);
      let ctx = this.word(0);
      if (headerlessMode === KAVLO_MODE_AUTO && status === KAVLO_EREFUSED) {
        const facts = this.facts(ctx);
        if (facts && !facts.header) {
          this.m._kavlo_close(ctx);
          status = this.m._kavlo_open_memory(pointer, bytes.length, 0, this.words);
          ctx = this.word(0);
        }
      }
      if (status === KAVLO_OK && name) this.setName(ctx, name);
      let message = this.text(this.m._kavlo_last_message(ctx));
      if (name && message.startsWith("input: ")) message = shownName(name) + message.slice("input".length);
      try {
        return fn(ctx, status, message);
      } finally {
        this.m._kavlo_close(ctx);
      }
    });
  }

  setName(ctx, name) {
    const size = this.m.lengthBytesUTF8(name) + 1;
    const pointer = this.m._malloc(size);
    try {
      this.m.stringToUTF8(name, pointer, size);
      this.m._kavlo_set_name(ctx, pointer);
    } finally {
      this.m._free(pointer);
    }
  }

  // What `kavlo --info` prints for a picture, in its own names.
  facts(ctx) {
    // kavlo_info in wasm32: struct_size and six ints (7 words), 4 bytes of
    // padding, four int64s; web/kavlo_web.cpp checks the layout.
    const size = 4 * 7 + 4 + 8 * 4;
    const info = this.m._malloc(size);
    try {
      this.m.HEAPU8.fill(0, info, info + size);
      this.m.HEAPU32[info >> 2] = size;
      const status = this.m._kavlo_get_info(ctx, info);
      if (status !== KAVLO_OK) return null;
      const i32 = (n) => this.m.HEAP32[(info >> 2) + n];
      const i64 = (n) => this.m.HEAPU32[(info + 32 + 8 * n) >> 2] +
        this.m.HEAP32[(info + 36 + 8 * n) >> 2] * 4294967296;
      const pictureBytes = i64(0), fileBytes = i64(1);
      return {
        header: i32(1) !== 0, width: i32(2), height: i32(3), bytesPerLine: i32(4), mode: i32(5),
        colours: i32(6), pictureBytes, fileBytes,
        missing: Math.max(0, pictureBytes - (fileBytes - (i32(1) ? 10 : 0))),
        pixelsChanged: i64(3),
      };
    } finally {
      this.m._free(info);
    }
  }

  palette(ctx) {
    const rgb = this.m._malloc(24 + 4);  // KAVLO_MAX_COLOURS x 3 bytes, then the count
    try {
      this.m._kavlo_get_palette(ctx, rgb, rgb + 24);
      const colours = this.m.HEAP32[(rgb + 24) >> 2];
      return this.m.HEAPU8.slice(rgb, rgb + 3 * colours);
    } finally {
      this.m._free(rgb);
    }
  }

  // Every row at once: png_depth 0 gives RGBA, 1, 2 or 4 a PNG's rows.
  rows(ctx, pngDepth) {
    const status = this.m._kavlo_web_rows(ctx, pngDepth, this.words + 4, this.words + 8);
    return { status, bytes: this.take(this.word(1), this.word(2)) };
  }

  // The module's bytes at `pointer` as the page's own, and frees them there.
  take(pointer, size) {
    if (!pointer) return null;
    const bytes = this.m.HEAPU8.slice(pointer, pointer + size);
    this.m._free(pointer);
    return bytes;
  }

  encode(ctx, code, noText) {
    const status = this.m._kavlo_web_encode(ctx, code, noText ? 1 : 0, this.words + 4, this.words + 8);
    return { status, bytes: this.take(this.word(1), this.word(2)) };
  }

  message(ctx) { return this.text(this.m._kavlo_last_message(ctx)); }
}

// A file's name as the messages show it: control characters as \xHH.
function shownName(name) {
  return name.replace(/[\x00-\x1f\x7f]/g, (c) => "\\x" + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0"));
}

// Facts and the picture drawn as RGBA, or the message that refused it; the
// messages name the file `name` when it is given.
function readPicture(kavlo, bytes, headerlessMode, name) {
  return kavlo.withPicture(bytes, headerlessMode, (ctx, status, message) => {
    if (status !== KAVLO_OK) return { status, message, facts: null };
    const facts = kavlo.facts(ctx);
    const rows = kavlo.rows(ctx, 0);
    return {
      status: rows.status, message: rows.status === KAVLO_OK ? "" : kavlo.message(ctx), facts,
      rgba: rows.bytes,
    };
  }, name);
}

// ---- PNG, as kavlo's PNG writer lays it out, with the browser's deflate ----

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

// CRC-32 (PNG's and zip's): `crc` carries on from an earlier piece.
function crc32(bytes, crc = 0) {
  let c = ~crc >>> 0;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

function concat(parts) {
  const total = parts.reduce((n, p) => n + p.length, 0);
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// A chunk: length, type, data, CRC of type and data.
function pngChunk(type, data) {
  const chunk = new Uint8Array(12 + data.length);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) chunk[4 + i] = type.charCodeAt(i);
  chunk.set(data, 8);
  view.setUint32(8 + data.length, crc32(chunk.subarray(4, 8 + data.length)));
  return chunk;
}

// The zlib stream of `bytes`, from the browser's (or node's) own deflate.
async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

const latin1 = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));

// The PNG kavlo writes (src/formats/png_writer.cpp): IHDR (bit depth 1, 2
// or 4 for 2, 4 or 8 colours, palette colour type 3, no interlace), PLTE of
// exactly the mode's colours, the tEXt chunks of PNGTexts (Software) unless
// noText, IDAT in chunks of 8192 bytes as libpng writes them, IEND. Only the
// deflated bytes differ from libpng's.
async function buildPNG(kavlo, ctx, noText) {
  const facts = kavlo.facts(ctx);
  const depth = { 2: 1, 4: 2, 8: 4 }[facts.colours];
  const rows = kavlo.rows(ctx, depth);
  if (!rows.bytes) return { status: rows.status, bytes: null };
  const ihdr = new Uint8Array(13);
  const view = new DataView(ihdr.buffer);
  view.setUint32(0, facts.width);
  view.setUint32(4, facts.height);
  ihdr.set([depth, 3, 0, 0, 0], 8);
  const parts = [Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a),
    pngChunk("IHDR", ihdr), pngChunk("PLTE", kavlo.palette(ctx))];
  if (!noText) {
    for (let i = 0; kavlo.m._kavlo_web_png_text(i, 0); i++) {
      const key = kavlo.text(kavlo.m._kavlo_web_png_text(i, 0));
      const value = kavlo.text(kavlo.m._kavlo_web_png_text(i, 1));
      parts.push(pngChunk("tEXt", concat([latin1(key), Uint8Array.of(0), latin1(value)])));
    }
  }
  const zlib = await deflate(rows.bytes);
  for (let at = 0; at < zlib.length; at += 8192) parts.push(pngChunk("IDAT", zlib.subarray(at, at + 8192)));
  parts.push(pngChunk("IEND", new Uint8Array(0)));
  return { status: rows.status, bytes: concat(parts) };
}

// The picture in `bytes` as the format `key`; the status, the bytes (whole
// also for a picture cut short, as kavlo writes it) and kavlo's message.
async function convert(kavlo, bytes, headerlessMode, key, noText, name) {
  const format = FORMATS.find((f) => f.key === key);
  // The picture is opened, and its bytes copied in, once for the call; the
  // PNG's deflate runs outside the module, after its rows are out.
  const opened = kavlo.withPicture(bytes, headerlessMode, (ctx, status, message) => {
    if (status !== KAVLO_OK) return { status, message, bytes: null };
    if (key === "png") return { png: buildPNG(kavlo, ctx, noText), message: "" };
    const encoded = kavlo.encode(ctx, format.code, noText);
    return { ...encoded, message: encoded.status === KAVLO_OK ? "" : kavlo.message(ctx) };
  }, name);
  if (!opened.png) return opened;
  const png = await opened.png;
  return { ...png, message: png.status === KAVLO_OK ? "" : truncatedMessage(kavlo, bytes, headerlessMode, name) };
}

// The message a picture cut short ends with, once its rows are read.
function truncatedMessage(kavlo, bytes, headerlessMode, name) {
  return kavlo.withPicture(bytes, headerlessMode, (ctx) => {
    kavlo.rows(ctx, 0);
    return kavlo.message(ctx);
  }, name);
}

// ---- The way back: an image's pixels into a screen picture ----

// The colour table of an indexed PNG, GIF (the first image's) or BMP, as
// red, green, blue bytes; null for a file without one. The browser decodes
// the pixels; this lets the page hand them over as indices, so that a file
// kavlo wrote keeps its mode as `--to-picture` keeps it.
function colourTable(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const has = (at, n) => at + n <= bytes.length;
  if (has(0, 33) && bytes[0] === 0x89 && bytes[1] === 0x50) {  // PNG: PLTE of colour type 3
    if (bytes[25] !== 3) return null;
    for (let at = 8; has(at, 8);) {
      const length = view.getUint32(at);
      const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
      if (type === "PLTE") return has(at + 8, length) ? bytes.slice(at + 8, at + 8 + length) : null;
      if (type === "IDAT") return null;
      at += 12 + length;
    }
    return null;
  }
  if (has(0, 13) && bytes[0] === 0x47 && bytes[1] === 0x49 && bytes[2] === 0x46) {  // GIF
    const table = (at, flags) => (flags & 0x80 ? { at, size: 3 << ((flags & 7) + 1) } : null);
    const global = table(13, bytes[10]);
    for (let at = 13 + (global ? global.size : 0); has(at, 1);) {
      if (bytes[at] === 0x2c) {  // the first image: its own table, else the global one
        if (!has(at, 10)) return null;
        const t = table(at + 10, bytes[at + 9]) || global;
        return t && has(t.at, t.size) ? bytes.slice(t.at, t.at + t.size) : null;
      }
      if (bytes[at] !== 0x21 || !has(at, 2)) return null;
      at += 2;  // an extension's sub-blocks, up to the empty one
      while (has(at, 1) && bytes[at] !== 0) at += 1 + bytes[at];
      at += 1;
    }
    return null;
  }
  if (has(0, 54) && bytes[0] === 0x42 && bytes[1] === 0x4d) {  // BMP: BGRX entries after the header
    const headerSize = view.getUint32(14, true);
    const bits = view.getUint16(28, true);
    if (bits > 8) return null;
    const count = view.getUint32(46, true) || 1 << bits;
    const at = 14 + headerSize;
    if (!has(at, 4 * count)) return null;
    const rgb = new Uint8Array(3 * count);
    for (let i = 0; i < count; i++) rgb.set([bytes[at + 4 * i + 2], bytes[at + 4 * i + 1], bytes[at + 4 * i]], 3 * i);
    return rgb;
  }
  return null;
}

// Each pixel's first entry of `table` with its colour; null when a pixel's
// colour is not in it (the browser decoded it otherwise).
function indicesOf(rgba, table) {
  const entries = new Map();
  for (let i = table.length / 3 - 1; i >= 0; i--) {
    entries.set((table[3 * i] << 16) | (table[3 * i + 1] << 8) | table[3 * i + 2], i);
  }
  const indices = new Uint8Array(rgba.length / 4);
  for (let p = 0; p < indices.length; p++) {
    const i = entries.get((rgba[4 * p] << 16) | (rgba[4 * p + 1] << 8) | rgba[4 * p + 2]);
    if (i === undefined) return null;
    indices[p] = i;
  }
  return indices;
}

// Makes a screen picture of an image's RGBA pixels (with the file's colour
// table, when it has one) as `kavlo --to-picture` does with the options in
// `choices`: mode (-m, or KAVLO_MODE_AUTO), nearest (--nearest), dither (a
// KAVLO_DITHER_ value, --dither=...), fitWidth and fitHeight (0 for the
// image's own size; else --fit=WxH, or with exact --size=WxH) and smooth
// (--smooth). The .pic's bytes, its facts and the picture drawn, or kavlo's
// refusal.
function makePicture(kavlo, image, choices) {
  const m = kavlo.m;
  const indices = image.table && image.table.length >= 3 && image.table.length <= 768 ?
    indicesOf(image.rgba, image.table) : null;
  const pixels = indices || image.rgba;
  const palette = indices ? image.table : new Uint8Array(0);
  return kavlo.withBytes(pixels, (pixelsAt) => kavlo.withBytes(palette, (paletteAt) => {
    // kavlo_image in wasm32: struct_size, width, height, layout, pixels,
    // stride, palette, palette_size: eight 4-byte words.
    // kavlo_make_options: struct_size, mode, nearest, dither, fit_width,
    // fit_height, exact_size, smooth: eight words, which init_size fills.
    const img = m._malloc(32), options = m._malloc(32);
    try {
      const words = [32, image.width, image.height, indices ? KAVLO_ROW_INDICES : KAVLO_ROW_RGBA,
        pixelsAt, indices ? image.width : 4 * image.width, indices ? paletteAt : 0,
        indices ? palette.length / 3 : 0];
      words.forEach((w, i) => { m.HEAP32[(img >> 2) + i] = w; });
      m._kavlo_make_options_init_size(options, 32);
      const set = [choices.mode, choices.nearest ? 1 : 0, choices.dither || 0, choices.fitWidth || 0,
        choices.fitHeight || 0, choices.exact ? 1 : 0, choices.smooth ? 1 : 0];
      set.forEach((w, i) => { m.HEAP32[(options >> 2) + 1 + i] = w; });
      const status = m._kavlo_make(img, options, kavlo.words);
      const ctx = kavlo.word(0);
      try {
        if (status !== KAVLO_OK) return { status, message: kavlo.message(ctx), bytes: null };
        const facts = kavlo.facts(ctx);
        const picture = kavlo.encode(ctx, KAVLO_FORMAT_PICTURE, false);
        const rows = kavlo.rows(ctx, 0);
        return { status: picture.status, message: kavlo.message(ctx), bytes: picture.bytes, facts, rgba: rows.bytes };
      } finally {
        m._kavlo_close(ctx);
      }
    } finally {
      m._free(img);
      m._free(options);
    }
  }));
}

// ---- Zip of stored entries ----

// Little-endian fields, each [width in bytes (2 or 4), value], laid end
// to end: each header below reads as its field list.
function fields(list) {
  const out = new Uint8Array(list.reduce((n, [width]) => n + width, 0));
  const view = new DataView(out.buffer);
  let at = 0;
  for (const [width, value] of list) {
    if (width === 2) view.setUint16(at, value, true);
    else view.setUint32(at, value, true);
    at += width;
  }
  return out;
}

// A zip file holding each {name, bytes} as stored (method 0), with CRC-32,
// the time `date` in DOS form, and names in UTF-8 (flag bit 11).
function zipStored(entries, date = new Date()) {
  const encoder = new TextEncoder();
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  const day = ((Math.max(1980, date.getFullYear()) - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  const UTF8 = 0x0800, VERSION = 20;  // version 2.0: what stored entries need
  const locals = [], centrals = [];
  let offset = 0;
  for (const entry of entries) {
    const name = encoder.encode(entry.name);
    const size = entry.bytes.length;
    // What the local header and the central directory's entry both hold:
    // flags, method 0, time, date, CRC-32, sizes stored and whole, name length.
    const common = [[2, UTF8], [2, 0], [2, time], [2, day], [4, crc32(entry.bytes)], [4, size], [4, size],
      [2, name.length]];
    locals.push(fields([[4, 0x04034b50], [2, VERSION], ...common, [2, 0]]), name, entry.bytes);
    // Then: extra and comment lengths, disk, internal and external
    // attributes, the local header's offset.
    centrals.push(fields([[4, 0x02014b50], [2, VERSION], [2, VERSION], ...common, [2, 0], [2, 0], [2, 0], [2, 0],
      [4, 0], [4, offset]]), name);
    offset += 30 + name.length + size;
  }
  const directory = concat(centrals);
  const end = fields([[4, 0x06054b50], [2, 0], [2, 0], [2, entries.length], [2, entries.length],
    [4, directory.length], [4, offset], [2, 0]]);
  return concat([...locals, directory, end]);
}

if (typeof module !== "undefined") {
  module.exports = { Kavlo, FORMATS, KAVLO_MODE_AUTO, readPicture, convert, buildPNG, makePicture, colourTable, zipStored, crc32 };
}
