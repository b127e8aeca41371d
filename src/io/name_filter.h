// Which files a walk takes (--include, --exclude), as rsync's filter rules
// choose them: the rules in the order given, each a pattern matched against
// a path below the folder the walk started from ("d2/NOTES.TXT"); the first
// rule that matches decides, and a path no rule matches is left to the
// caller (taken, or with -m not).
//
// Patterns: `*` matches any run of characters but "/", `**` any run with
// "/" too, and `**/` also nothing, so that "a/**/b" matches "a/b"; `?` one
// character but "/"; `[...]` one character of a class (ranges, `!` or `^`
// for none of them, and [:alpha:], [:digit:], ... over ASCII); `\` makes the
// character after it plain. A character is a whole UTF-8 sequence, or a
// single byte that is not part of one, so names that are not UTF-8 match
// byte for byte. A pattern without a "/" matches a path's last name at any
// depth; one with a "/" (a leading one is dropped) matches the whole path
// below the folder. A trailing "/" makes a rule match folders only; a rule
// without one matches files and folders alike. A folder a rule excludes is
// not walked, so nothing under it is taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One --include or --exclude, as given.
struct NameRule {
    bool include = false;
    std::string pattern;
};

enum class RuleDecision : uint8_t { None, Include, Exclude };

// Whether `pattern` matches all of `text`, as described above.
bool MatchesPattern(std::string_view pattern, std::string_view text);

class NameFilter {
public:
    NameFilter() = default;
    explicit NameFilter(const std::vector<NameRule>& rules);

    bool Empty() const { return rules_.empty(); }
    // What the first matching rule says of the file or folder at `path`
    // below the walk's top folder (no slash at either end), or None.
    RuleDecision Decide(std::string_view path, bool folder) const;

private:
    struct Rule {
        bool include;
        bool folderOnly;  // the pattern ended in "/"
        bool whole;       // matched against the whole path, not its last name
        std::string pattern;
    };
    std::vector<Rule> rules_;
};
