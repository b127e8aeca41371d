#include <gtest/gtest.h>

#include <string>

#include "commands/json.h"

namespace {

using namespace std::string_literals;

TEST(JSONString, EscapesWhatJSONNeedsAndEveryByteThatIsNotUTF8) {
    const struct {
        std::string bytes;
        std::string literal;
    } cases[] = {
        {"", R"("")"},
        {"a.pic", R"("a.pic")"},
        {"say \"hi\"\\now", R"("say \"hi\"\\now")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\x01\x1f\x7f"s, "\"\\u0001\\u001f\x7f\""},
        {"\0"s, R"("\u0000")"},
        // Valid UTF-8 of each length stays as it is.
        {"\xC3\xA9 \xE2\x96\x80 \xF0\x9F\x96\xBC \xF4\x8F\xBF\xBF", "\"\xC3\xA9 \xE2\x96\x80 \xF0\x9F\x96\xBC \xF4\x8F\xBF\xBF\""},
        // Lone and stray bytes.
        {"\xFF", R"("\udcff")"},
        {"\x80", R"("\udc80")"},
        {"a\xE9z", R"("a\udce9z")"},  // Latin-1 é
        // Cut short: each byte of the fragment, then what follows.
        {"\xE2\x96", R"("\udce2\udc96")"},
        {"\xE2\x96z", R"("\udce2\udc96z")"},
        {"\xF0\x9F\x96", R"("\udcf0\udc9f\udc96")"},
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        {"\xC0\xAF", R"("\udcc0\udcaf")"},
        {"\xC1\xBF", R"("\udcc1\udcbf")"},
        {"\xE0\x80\xAF", R"("\udce0\udc80\udcaf")"},
        {"\xF0\x8F\xBF\xBF", R"("\udcf0\udc8f\udcbf\udcbf")"},
        {"\xED\xA0\x80", R"("\udced\udca0\udc80")"},
        {"\xED\x9F\xBF", "\"\xED\x9F\xBF\""},  // U+D7FF, just below the surrogates
        {"\xF4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},
        {"\xF5\x80\x80\x80", R"("\udcf5\udc80\udc80\udc80")"},
    };
    for (const auto& c : cases) EXPECT_EQ(JSONString(c.bytes), c.literal) << c.literal;
}

}  // namespace
