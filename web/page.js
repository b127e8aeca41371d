// The page: choosing and dropping files, the cards that show each picture
// with its facts, the downloads and the zip. The work is convert.js's.
"use strict";

const $ = (id) => document.getElementById(id);
let kavlo = null;
const pictures = [];  // {name, bytes, card}, in the order they came
const images = [];

// The output's name as a batch names it: the part after the last dot
// replaced by the format's extension, or the extension added.
function outputName(name, extension) {
  const dot = name.lastIndexOf(".");
  return (dot > 0 ? name.slice(0, dot) : name) + "." + extension;
}

// "a.png" as "a (2).png".
function numbered(name, n) {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? `${name.slice(0, dot)} (${n})${name.slice(dot)}` : `${name} (${n})`;
}

function download(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function element(tag, attributes = {}, text = "") {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  if (text) e.textContent = text;
  return e;
}

// The picture drawn at its size, one canvas pixel a picture pixel, with a
// choice of how many screen pixels each takes.
function drawing(width, height, rgba) {
  const view = element("div", { class: "view" });
  const canvas = element("canvas", { width, height });
  canvas.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
  view.append(canvas);
  const zoom = element("select", { class: "zoom", "aria-label": "zoom" });
  for (const z of [1, 2, 3, 4, 8]) zoom.append(element("option", { value: z }, `${z}x`));
  const fit = () => { canvas.style.width = `${width * zoom.value}px`; canvas.style.height = `${height * zoom.value}px`; };
  zoom.addEventListener("change", fit);
  fit();
  return { view, zoom };
}

// What `kavlo --info` prints for the picture, with its name.
function infoLine(name, result) {
  const fields = { name };
  if (result.facts) {
    for (const k of ["header", "width", "height", "bytesPerLine", "mode", "colours", "pictureBytes", "fileBytes", "missing"]) {
      fields[k] = result.facts[k];
    }
  } else {
    // As --info's "error", without the name its "name" holds.
    const named = shownName(name) + ": ";
    fields.error = result.message.startsWith(named) ? result.message.slice(named.length) : result.message;
  }
  return JSON.stringify(fields);
}

function selectedFormat() { return FORMATS.find((f) => f.key === $("format").value); }

function showPicture(entry) {
  const result = readPicture(kavlo, entry.bytes, Number($("headerless-mode").value), entry.name);
  const card = element("li", { class: "card picture", "data-name": entry.name });
  card.append(element("h3", {}, entry.name));
  if (result.facts && result.rgba) {
    const { view, zoom } = drawing(result.facts.width, result.facts.height, result.rgba);
    card.append(view);
    entry.zoom = zoom;
  }
  card.append(element("p", { class: "facts" }, infoLine(entry.name, result)));
  if (result.message) card.append(element("p", { class: "message" }, result.message));
  entry.convertible = Boolean(result.facts);
  if (entry.convertible) {
    const actions = element("div", { class: "actions" });
    const button = element("button", { type: "button", class: "download" }, "Download");
    button.addEventListener("click", () => downloadOne(entry));
    actions.append(button);
    if (entry.zoom) actions.append(element("span", {}, "zoom "), entry.zoom);
    card.append(actions);
  }
  entry.card?.replaceWith(card);
  if (!entry.card) $("picture-cards").append(card);
  entry.card = card;
  labelButtons();
}

// Each download button names the file it gives.
function labelButtons() {
  const format = selectedFormat();
  for (const entry of pictures) {
    const button = entry.card?.querySelector("button.download");
    if (button) button.textContent = `Download ${outputName(entry.name, format.extension)}`;
  }
  $("download-all").disabled = !pictures.some((p) => p.convertible);
  $("clear-pictures").disabled = pictures.length === 0;
}

async function converted(entry) {
  const format = selectedFormat();
  const result = await convert(kavlo, entry.bytes, Number($("headerless-mode").value), format.key, $("no-text").checked,
                               entry.name);
  const old = entry.card.querySelector(".message.conversion");
  if (old) old.remove();
  if (result.message) entry.card.querySelector(".actions").before(element("p", { class: "message conversion" }, result.message));
  return { name: outputName(entry.name, format.extension), bytes: result.bytes, type: format.mime };
}

async function downloadOne(entry) {
  const out = await converted(entry);
  if (out.bytes) download(out.name, out.bytes, out.type);
}

// Every picture that converts, in one zip of stored entries; a name that
// two pictures would share gets " (2)", " (3)", ... before its extension.
async function downloadAll() {
  const entries = [], taken = new Set();
  for (const entry of pictures.filter((p) => p.convertible)) {
    const out = await converted(entry);
    if (!out.bytes) continue;
    let name = out.name;
    for (let n = 2; taken.has(name); n++) name = numbered(out.name, n);
    taken.add(name);
    entries.push({ name, bytes: out.bytes });
  }
  download(`kavlo-${selectedFormat().key}.zip`, zipStored(entries), "application/zip");
}

async function addPictures(files) {
  for (const file of files) {
    const entry = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
    pictures.push(entry);
    showPicture(entry);
  }
}

// ---- The way back ----

// The browser's decoding of a PNG, GIF, BMP, JPEG (turned as its EXIF
// orientation says) or WebP (an animation's first frame) as RGBA, exactly
// as stored: no colour space conversion, alpha not multiplied in. The page
// has no libjpeg or libwebp of its own: the library's readers of them need
// shared libraries, which a browser cannot load.
async function decodeImage(bytes) {
  const bitmap = await createImageBitmap(new Blob([bytes]), { colorSpaceConversion: "none", premultiplyAlpha: "none" });
  const canvas = document.createElement("canvas");
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
  return { width: bitmap.width, height: bitmap.height, rgba: new Uint8Array(data.buffer) };
}

// The way back's choices as makePicture takes them, or null when the size
// typed is not one: W and H whole numbers of screen pixels, 1 to 32767.
function makeChoices() {
  const size = $("make-size").value;
  const choices = { mode: Number($("make-mode").value), nearest: $("nearest").checked,
    dither: Number($("dither").value), fitWidth: 0, fitHeight: 0, exact: size === "exact",
    smooth: size !== "own" && $("smooth").checked };
  if (size !== "own") {
    for (const side of ["width", "height"]) {
      const field = $(`make-${side}`);
      if (field.value === "" || !field.checkValidity()) return null;
    }
    choices.fitWidth = Number($("make-width").value);
    choices.fitHeight = Number($("make-height").value);
  }
  return choices;
}

// The size fields and --smooth are the fitting's: off for the image's own size.
function sizeFields() {
  const own = $("make-size").value === "own";
  for (const id of ["make-width", "make-height", "smooth"]) $(id).disabled = own;
}

async function showImage(entry) {
  const card = element("li", { class: "card image", "data-name": entry.name });
  card.append(element("h3", {}, entry.name));
  let result;
  try {
    // Decoded once; each change of the choices makes the picture again.
    if (!entry.image) {
      entry.image = await decodeImage(entry.bytes);
      entry.image.table = colourTable(entry.bytes);
    }
  } catch (e) {
    result = { message: `${entry.name}: the browser cannot decode it as PNG, GIF, BMP, JPEG or WebP`, bytes: null };
  }
  if (!result) {
    const choices = makeChoices();
    result = choices ? makePicture(kavlo, entry.image, choices) :
      { message: "The size is a width and a height of whole screen pixels, 1 to 32767 each.", bytes: null };
  }
  if (result.bytes) {
    const f = result.facts;
    card.append(drawing(f.width, f.height, result.rgba).view);
    card.append(element("p", { class: "facts" }, infoLine(outputName(entry.name, "pic"), result)));
    if ($("nearest").checked || $("dither").value !== "0") {  // a dither moves colours as --nearest does
      card.append(element("p", { class: "changed" },
        `${f.pixelsChanged} pixel${f.pixelsChanged === 1 ? "" : "s"} changed to the nearest of the ${f.colours} colours`));
    }
    const button = element("button", { type: "button", class: "download" }, `Download ${outputName(entry.name, "pic")}`);
    button.addEventListener("click", () => download(outputName(entry.name, "pic"), result.bytes, "application/octet-stream"));
    card.append(button);
  }
  if (result.message) card.append(element("p", { class: "message" }, result.message));
  entry.card?.replaceWith(card);
  if (!entry.card) $("image-cards").append(card);
  entry.card = card;
  $("clear-images").disabled = images.length === 0;
}

async function addImages(files) {
  for (const file of files) {
    const entry = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
    images.push(entry);
    await showImage(entry);
  }
}

// ---- Wiring ----

function dropZone(zone, add) {
  zone.addEventListener("dragover", (e) => { e.preventDefault(); zone.classList.add("over"); });
  zone.addEventListener("dragleave", () => zone.classList.remove("over"));
  zone.addEventListener("drop", (e) => {
    e.preventDefault();
    zone.classList.remove("over");
    add([...e.dataTransfer.files]);
  });
}

function clear(list, cards) {
  list.length = 0;
  $(cards).replaceChildren();
}

async function start() {
  kavlo = new Kavlo(await createKavlo());
  for (const f of FORMATS) $("format").append(element("option", { value: f.key }, f.name));
  $("format").value = "png";
  $("version").textContent = `libkavlo ${kavlo.text(kavlo.m._kavlo_version_string())}, in WebAssembly`;
  $("format").addEventListener("change", labelButtons);
  $("headerless-mode").addEventListener("change", () => pictures.forEach(showPicture));
  $("picture-files").addEventListener("change", async (e) => { await addPictures([...e.target.files]); e.target.value = ""; });
  $("image-files").addEventListener("change", async (e) => { await addImages([...e.target.files]); e.target.value = ""; });
  sizeFields();
  $("make-size").addEventListener("change", sizeFields);
  for (const id of ["make-mode", "nearest", "make-size", "make-width", "make-height", "smooth", "dither"]) {
    $(id).addEventListener("change", async () => { for (const i of images) await showImage(i); });
  }
  $("download-all").addEventListener("click", downloadAll);
  $("clear-pictures").addEventListener("click", () => { clear(pictures, "picture-cards"); labelButtons(); });
  $("clear-images").addEventListener("click", () => { clear(images, "image-cards"); $("clear-images").disabled = true; });
  dropZone($("drop-pictures"), addPictures);
  dropZone($("drop-images"), addImages);
  document.body.dataset.ready = "true";
}

start().catch((e) => {
  document.body.prepend(element("p", { class: "message" }, `The converter could not start: ${e.message || e}`));
});
