// Find-all matcher on PCRE2 with the scripting engine's semantics: GBK text is matched as
// Unicode characters, "\uXXXX" escapes are accepted, the dot stops at a line feed, lazy
// quantifiers work, groups are numbered from 1.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class RegexMatcher {
public:
    RegexMatcher();
    ~RegexMatcher();
    RegexMatcher(const RegexMatcher&);  // shares the pattern and the match list
    RegexMatcher& operator=(const RegexMatcher&);

    // Drops the old pattern and matches; false when the pattern does not compile.
    bool Create(std::string_view pattern, bool ignoreCase = true, bool multiline = true,
                bool global = true);
    std::string GetPattern() const;
    std::string Replace(std::string_view text, std::string_view replacement) const;
    // Finds the matches (all of them when global); returns and keeps their number. A text
    // that hits the match limit counts as no match and sets LimitHit().
    int Execute(std::string_view text);
    int GetCount() const;
    std::string GetMatchText(int match) const;            // match from 1
    std::string GetSubMatch(int match, int group) const;  // both from 1; empty when absent
    int GetSubMatchCount() const;
    bool LimitHit() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The listing pages' matcher: works on the bytes of the GBK text; ASCII letters match without
// regard to case; the dot matches every byte, line feeds included; lazy quantifiers; every
// non-overlapping match from left to right. Group 0 is the whole match.
class BytePattern {
public:
    BytePattern();
    ~BytePattern();
    BytePattern(BytePattern&&) noexcept;
    BytePattern& operator=(BytePattern&&) noexcept;

    bool Compile(std::string_view pattern);
    // Every match; each inner vector holds group 0 and then groups 1..n (empty when a group
    // did not take part). A text that hits the match limit yields what was found before it and
    // sets LimitHit().
    std::vector<std::vector<std::string>> FindAll(std::string_view text);
    bool LimitHit() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether patterns compiled from now on use PCRE2's JIT when it is available (the default);
// tests switch it off to run the interpreter with its own limits.
void SetRegexJitEnabled(bool enabled);

}  // namespace tessaloom
