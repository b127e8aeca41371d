// Times one conversion by the browser page's converters (web/convert.js over
// libkavlo in WebAssembly) in node, as the page runs it: the picture's bytes
// into the module, the encoding, the file out (for PNG, the page's own PNG
// with node's CompressionStream). Prints the seconds the first conversion
// took, the module's start not included (the page starts it once), and the
// second's, once V8 has compiled the module's busy functions fully, as it
// has for every picture of a folder after the first.
// Usage: node web_bench.js WEB_BUILD_DIR FORMAT IN.pic OUT
"use strict";
const fs = require("fs");
const path = require("path");

async function main() {
  const [dir, format, input, output] = process.argv.slice(2);
  const createKavlo = require(path.resolve(dir, "kavlo_module.js"));
  const { Kavlo, convert, KAVLO_MODE_AUTO } = require(path.resolve(dir, "convert.js"));
  const kavlo = new Kavlo(await createKavlo());
  const seconds = [];
  for (let run = 0; run < 2; run++) {
    const start = process.hrtime.bigint();
    const bytes = new Uint8Array(fs.readFileSync(input));
    const result = await convert(kavlo, bytes, KAVLO_MODE_AUTO, format, false);
    if (!result.bytes) throw new Error(result.message || `status ${result.status}`);
    fs.writeFileSync(output, result.bytes);
    seconds.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  console.log(JSON.stringify({ first: seconds[0], second: seconds[1] }));
}

main().catch((e) => {
  console.error(`web_bench: ${e.message || e}`);
  process.exit(1);
});
