"""Puts the page, its style, its scripts and the WebAssembly module (already
inlined in its script by emscripten) into one self-contained HTML file, with
a Content-Security-Policy naming each inline script and style by its hash.

Usage: assemble.py PAGE.html MODULE.js OUT.html
(page.css, convert.js and page.js are read from PAGE.html's folder)
"""
import base64
import hashlib
import pathlib
import re
import sys


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def main(page_path, module_path, out_path):
    folder = pathlib.Path(page_path).parent
    page = pathlib.Path(page_path).read_text()
    style = (folder / "page.css").read_text()
    scripts = {
        "@MODULE@": pathlib.Path(module_path).read_text(),
        "@CONVERT@": (folder / "convert.js").read_text(),
        "@PAGE@": (folder / "page.js").read_text(),
    }
    for name, text in scripts.items():
        # An inline script ends at the first "</script" whatever it is in.
        if re.search(r"</script", text, re.IGNORECASE):
            sys.exit(f"assemble: {name} holds </script and cannot be inlined")
    policy = "; ".join([
        "default-src 'none'",
        # The inline scripts by hash, and the compiling of the module they hold.
        "script-src " + " ".join(digest(t) for t in scripts.values()) + " 'wasm-unsafe-eval'",
        "style-src " + digest(style),
        "img-src blob: data:",
        "base-uri 'none'",
        "form-action 'none'",
    ])
    for marker in ["@CSP@", "@STYLE@", *scripts]:
        if page.count(marker) != 1:
            sys.exit(f"assemble: {page_path} must hold {marker} once")
    # Markers are replaced by plain splitting, so nothing in the inserted
    # texts is taken for a marker or a replacement pattern.
    page = page.replace("@CSP@", policy).replace("@STYLE@", style)
    for marker, text in scripts.items():
        before, after = page.split(marker)
        page = before + text + after
    pathlib.Path(out_path).write_text(page)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
