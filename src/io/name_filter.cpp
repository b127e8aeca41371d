#include "io/name_filter.h"

#include <algorithm>

namespace {

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the character at `at` in `s`, and its code point in `cp`:
// a whole UTF-8 sequence (the shortest form, no surrogate), or else one
// byte, whose code point is then U+DC00 + the byte, as Python's
// surrogateescape reads it: no UTF-8 sequence gives that, so a stray byte
// matches only itself.
size_t NextCharacter(std::string_view s, size_t at, char32_t& cp) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[at + k]); };
    const unsigned char lead = byte(0);
    const size_t left = s.size() - at;
    size_t length = 0;
    unsigned char least = 0x80, most = 0xBF;  // the second byte's range
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, least = lead == 0xE0 ? 0xA0 : 0x80, most = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, least = lead == 0xF0 ? 0x90 : 0x80, most = lead == 0xF4 ? 0x8F : 0xBF;
    bool whole = length > 0 && left >= length && byte(1) >= least && byte(1) <= most;
    for (size_t k = 2; whole && k < length; k++) whole = Continuation(byte(k));
    if (!whole) {
        cp = 0xDC00 + lead;
        return 1;
    }
    cp = lead & (0x7F >> length);
    for (size_t k = 1; k < length; k++) cp = cp << 6 | (byte(k) & 0x3F);
    return length;
}

bool InNamedClass(std::string_view name, char32_t cp) {
    if (cp >= 0x80) return false;
    const bool upper = cp >= 'A' && cp <= 'Z', lower = cp >= 'a' && cp <= 'z', digit = cp >= '0' && cp <= '9';
    const bool graph = cp > ' ' && cp < 0x7F;
    if (name == "alpha") return upper || lower;
    if (name == "digit") return digit;
    if (name == "alnum") return upper || lower || digit;
    if (name == "upper") return upper;
    if (name == "lower") return lower;
    if (name == "space") return cp == ' ' || (cp >= '\t' && cp <= '\r');
    if (name == "blank") return cp == ' ' || cp == '\t';
    if (name == "punct") return graph && !upper && !lower && !digit;
    if (name == "xdigit") return digit || (cp >= 'a' && cp <= 'f') || (cp >= 'A' && cp <= 'F');
    if (name == "print") return graph || cp == ' ';
    if (name == "graph") return graph;
    if (name == "cntrl") return cp < ' ' || cp == 0x7F;
    return false;
}

// The end of the class that begins with the "[" at `open`: the index after
// its "]", or 0 when it has none (the "[" is then a plain character).
size_t ClassEnd(std::string_view pattern, size_t open) {
    size_t p = open + 1;
    if (p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^')) p++;
    if (p < pattern.size() && pattern[p] == ']') p++;  // a "]" first is a member
    while (p < pattern.size() && pattern[p] != ']') {
        if (pattern[p] == '[' && p + 1 < pattern.size() && pattern[p + 1] == ':') {
            const size_t close = pattern.find(":]", p + 2);
            if (close != std::string_view::npos) {
                p = close + 2;
                continue;
            }
        }
        p += pattern[p] == '\\' && p + 1 < pattern.size() ? 2 : 1;
    }
    return p < pattern.size() ? p + 1 : 0;
}

// Whether the character `cp` is in the class pattern[open, end).
bool InClass(std::string_view pattern, size_t open, size_t end, char32_t cp) {
    size_t p = open + 1;
    const size_t last = end - 1;  // the closing "]"
    bool negated = false;
    if (pattern[p] == '!' || pattern[p] == '^') negated = true, p++;
    bool found = false;
    while (p < last) {
        if (pattern[p] == '[' && p + 1 < last && pattern[p + 1] == ':') {
            const size_t close = pattern.find(":]", p + 2);
            if (close != std::string_view::npos && close < last) {
                found |= InNamedClass(pattern.substr(p + 2, close - p - 2), cp);
                p = close + 2;
                continue;
            }
        }
        char32_t low;
        if (pattern[p] == '\\' && p + 1 < last) p++;
        p += NextCharacter(pattern.substr(0, last), p, low);
        char32_t high = low;
        if (p + 1 < last && pattern[p] == '-') {
            size_t q = p + 1;
            if (pattern[q] == '\\' && q + 1 < last) q++;
            p = q + NextCharacter(pattern.substr(0, last), q, high);
        }
        found |= cp >= low && cp <= high;
    }
    return found != negated;
}

// One step of a pattern.
struct Token {
    enum Kind : uint8_t { Byte, One, Class, Star, Stars, StarsSlash } kind;
    char byte = 0;        // Byte
    size_t open = 0, end = 0;  // Class: pattern[open, end)
};

std::vector<Token> Tokens(std::string_view pattern) {
    std::vector<Token> tokens;
    for (size_t p = 0; p < pattern.size();) {
        const char c = pattern[p];
        if (c == '*') {
            size_t stars = pattern.find_first_not_of('*', p);
            if (stars == std::string_view::npos) stars = pattern.size();
            const bool several = stars - p >= 2;
            const bool afterSlash = p == 0 || pattern[p - 1] == '/';
            if (several && afterSlash && stars < pattern.size() && pattern[stars] == '/') {
                tokens.push_back({Token::StarsSlash});
                p = stars + 1;
            } else {
                tokens.push_back({several ? Token::Stars : Token::Star});
                p = stars;
            }
        } else if (c == '?') {
            tokens.push_back({Token::One});
            p++;
        } else if (c == '[' && ClassEnd(pattern, p)) {
            const size_t end = ClassEnd(pattern, p);
            tokens.push_back({Token::Class, 0, p, end});
            p = end;
        } else {
            if (c == '\\' && p + 1 < pattern.size()) p++;
            tokens.push_back({Token::Byte, pattern[p]});
            p++;
        }
    }
    return tokens;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view text) {
    // The places in `text` the pattern's steps so far can end at, one step
    // at a time: the time is the pattern's length by the text's, whatever
    // the stars, and no path makes it try again and again.
    const size_t n = text.size();
    std::vector<char> now(n + 1, 0), next(n + 1, 0);
    now[0] = 1;
    for (const Token& token : Tokens(pattern)) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        switch (token.kind) {
            case Token::Byte:
                for (size_t i = 0; i < n; i++)
                    if (now[i] && text[i] == token.byte) next[i + 1] = 1, any = true;
                break;
            case Token::One:
            case Token::Class:
                for (size_t i = 0; i < n; i++) {
                    if (!now[i] || text[i] == '/') continue;
                    char32_t cp;
                    const size_t length = NextCharacter(text, i, cp);
                    if (token.kind == Token::One || InClass(pattern, token.open, token.end, cp))
                        next[i + length] = 1, any = true;
                }
                break;
            case Token::Star:  // any run without a "/"
                for (size_t j = 0, run = 0; j <= n; j++) {
                    if (j > 0 && text[j - 1] == '/') run = 0;
                    run |= size_t(now[j]);
                    next[j] = char(run);
                    any |= run != 0;
                }
                break;
            case Token::Stars:  // any run
                for (size_t j = 0, run = 0; j <= n; j++) {
                    run |= size_t(now[j]);
                    next[j] = char(run);
                    any |= run != 0;
                }
                break;
            case Token::StarsSlash:  // nothing, or any run that ends in "/"
                for (size_t j = 0, seen = 0; j <= n; j++) {
                    next[j] = char(now[j] || (j > 0 && text[j - 1] == '/' && seen));
                    seen |= size_t(now[j]);
                    any |= next[j] != 0;
                }
                break;
        }
        if (!any) return false;
        now.swap(next);
    }
    return now[n] != 0;
}

NameFilter::NameFilter(const std::vector<NameRule>& rules) {
    for (const NameRule& given : rules) {
        std::string_view pattern = given.pattern;
        const bool folderOnly = !pattern.empty() && pattern.back() == '/';
        while (!pattern.empty() && pattern.back() == '/') pattern.remove_suffix(1);
        const bool anchored = !pattern.empty() && pattern.front() == '/';
        while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
        if (pattern.empty()) continue;  // the option scanner refuses it
        const bool whole = anchored || pattern.find('/') != std::string_view::npos;
        rules_.push_back({given.include, folderOnly, whole, std::string(pattern)});
    }
}

RuleDecision NameFilter::Decide(std::string_view path, bool folder) const {
    const size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const Rule& rule : rules_) {
        if (rule.folderOnly && !folder) continue;
        if (MatchesPattern(rule.pattern, rule.whole ? path : last))
            return rule.include ? RuleDecision::Include : RuleDecision::Exclude;
    }
    return RuleDecision::None;
}
