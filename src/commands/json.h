// Text for JSON output.
#pragma once

#include <string>
#include <string_view>

// `bytes` as a JSON string literal, with its quotes. Valid UTF-8 is kept as
// it is; the quote, the backslash and control bytes are escaped. A byte that
// is not part of valid UTF-8 (file names are bytes, not text) becomes
// \udcXX, XX its value: the low surrogates U+DC80 to U+DCFF that Python's
// "surrogateescape" uses. Valid UTF-8 never holds a surrogate, so no
// information is lost: the bytes come back exactly with
// json.loads(line)["name"].encode("utf-8", "surrogateescape").
std::string JSONString(std::string_view bytes);
