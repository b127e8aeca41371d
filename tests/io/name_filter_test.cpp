#include <gtest/gtest.h>

#include "io/name_filter.h"

namespace {

TEST(NamePattern, MatchesAsTheWalkDocumentsIt) {
    const struct {
        const char* pattern;
        std::string text;
        bool matches;
    } cases[] = {
        {"*.pic", "a.pic", true},
        {"*.pic", "a.pic.bak", false},
        {"*.pic", ".pic", true},
        {"*.pic", "d/a.pic", false},  // * stops at "/"
        {"d/*.pic", "d/a.pic", true},
        {"d/*", "d/e/a.pic", false},
        {"d/**", "d/e/a.pic", true},  // ** crosses "/"
        {"d/**", "d", false},
        {"**/a.pic", "a.pic", true},  // **/ may stand for no folder
        {"**/a.pic", "x/y/a.pic", true},
        {"**/a.pic", "xa.pic", false},
        {"d/**/a.pic", "d/a.pic", true},
        {"d/**/a.pic", "d/x/y/a.pic", true},
        {"d/**/a.pic", "dx/a.pic", false},
        {"d**", "d/x", true},
        {"?.pic", "a.pic", true},
        {"?.pic", "ab.pic", false},
        {"?", "/", false},
        {"?.pic", "\xc3\xa9.pic", true},  // one UTF-8 character, two bytes
        {"??.pic", "\xc3\xa9.pic", false},
        {"?.pic", "\xff.pic", true},  // a byte that is no UTF-8 is one character
        {"\xff*", "\xff\xfe", true},
        {"\xe9*", "\xc3\xa9", false},  // bytes, not Latin-1 letters
        {"[ab].pic", "b.pic", true},
        {"[ab].pic", "c.pic", false},
        {"[!ab].pic", "c.pic", true},
        {"[^ab].pic", "a.pic", false},
        {"[a-c]", "b", true},
        {"[a-c]", "d", false},
        {"[]x]", "]", true},
        {"[a-]", "-", true},
        {"[[:digit:]][[:upper:]]", "7Q", true},
        {"[[:digit:]]", "x", false},
        {"[!x]", "/", false},  // no class matches "/"
        {"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true},  // a range of code points
        {"[", "[", true},  // no "]": a plain "["
        {"a\\*", "a*", true},
        {"a\\*", "ab", false},
        {"new\nline *", "new\nline x.pic", true},
        {"q r.pic", "q r.pic", true},
        {"", "", true},
        {"*", "", true},
        {"**", "a/b/c", true},
        // Many stars against a long name that fails at its end: the time
        // stays the pattern's length by the name's.
        {"*a*a*a*a*a*a*a*a*a*a*b", std::string(3000, 'a'), false},
        {"**a**a**a**a**a**a**b", std::string(3000, 'a') + "b", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesPattern(c.pattern, c.text), c.matches) << "'" << c.pattern << "' against '" << c.text << "'";
}

TEST(NameFilter, TheFirstRuleThatMatchesDecides) {
    const NameFilter filter({{true, "keep.txt"},
                             {false, "*.txt"},
                             {false, "cache/"},
                             {true, "/top/*.pic"},
                             {false, "top/"},
                             {false, "old"},
                             {true, "*.raw"}});
    const struct {
        const char* path;
        bool folder;
        RuleDecision decision;
    } cases[] = {
        {"a/keep.txt", false, RuleDecision::Include},  // before the *.txt that would exclude it
        {"a/b/notes.txt", false, RuleDecision::Exclude},  // no "/": the last name at any depth
        {"cache", true, RuleDecision::Exclude},
        {"x/cache", true, RuleDecision::Exclude},
        {"x/cache", false, RuleDecision::None},  // a trailing "/": folders only
        {"top/a.pic", false, RuleDecision::Include},  // anchored at the walk's top
        {"x/top/a.pic", false, RuleDecision::None},
        {"top", true, RuleDecision::Exclude},
        {"old", true, RuleDecision::Exclude},  // no trailing "/": folders and files alike
        {"d/old", false, RuleDecision::Exclude},
        {"d/screen.raw", false, RuleDecision::Include},
        {"d/a.pic", false, RuleDecision::None},
    };
    for (const auto& c : cases) EXPECT_EQ(filter.Decide(c.path, c.folder), c.decision) << c.path;
    EXPECT_TRUE(NameFilter().Empty());
    EXPECT_EQ(NameFilter().Decide("a.pic", false), RuleDecision::None);
}

}  // namespace
