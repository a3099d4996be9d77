#include "support/regex_matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// Limits for one pcre2_match call, so that a hostile page cannot keep a thread busy. Ordinary
// listing pages of a few megabytes with lazy patterns stay far below them.
constexpr std::uint32_t kMatchLimit = 20'000'000;
constexpr std::uint32_t kDepthLimit = 200'000;      // interpreter only
constexpr std::uint32_t kHeapLimitKib = 64 * 1024;  // interpreter only
// Steps (automatic callouts) that the interpreter may take over one whole scan of a text: a
// 2 MB listing page with its item pattern takes about half a million.
constexpr std::uint64_t kInterpreterStepBudget = 50'000'000;
constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kJitStackMax = 1024 * 1024;

std::atomic<bool> jitEnabled{true};

// A compiled pattern; immutable once built (the JIT code included), so copies of a matcher on
// other threads may match with it at the same time.
class CompiledPattern {
public:
    CompiledPattern(std::string_view pattern, std::uint32_t options) {
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        if (context == nullptr) return;
        // LF alone ends a line: the dot then stops at a line feed and nowhere else.
        pcre2_set_newline(context, PCRE2_NEWLINE_LF);
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                              &error, &errorOffset, context);
        const bool jit = code_ != nullptr && jitEnabled.load() &&
                         pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
        if (code_ != nullptr && !jit) {
            // The interpreter resets its match limit at every start position, so a lazy
            // pattern that runs to the end of the text from each of many starts is not
            // bounded by it. Automatic callouts let a budget count the steps of a whole scan.
            pcre2_code* counted =
                pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              options | PCRE2_AUTO_CALLOUT, &error, &errorOffset, context);
            if (counted != nullptr) {
                pcre2_code_free(code_);
                code_ = counted;
                counted_ = true;
            }
        }
        pcre2_compile_context_free(context);
    }
    ~CompiledPattern() { pcre2_code_free(code_); }
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;

    const pcre2_code* Code() const { return code_; }
    bool Counted() const { return counted_; }
    bool Valid() const { return code_ != nullptr; }
    std::uint32_t GroupCount() const {
        std::uint32_t count = 0;
        if (code_ != nullptr) pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &count);
        return count;
    }

private:
    pcre2_code* code_ = nullptr;
    bool counted_ = false;  // compiled with automatic callouts for the step budget
};

// What one matcher needs to run a match: match data, match context with the limits, JIT
// stack. Owned by one matcher, never shared (a copy starts with its own).
class MatchResources {
public:
    MatchResources() = default;
    MatchResources(const MatchResources&) {}
    MatchResources& operator=(const MatchResources&) {
        Release();
        return *this;
    }
    ~MatchResources() { Release(); }

    // Ready for `pattern`; false when memory for the match could not be had.
    bool Prepare(const CompiledPattern& pattern) {
        if (context_ == nullptr) {
            context_ = pcre2_match_context_create(nullptr);
            if (context_ == nullptr) return false;
            pcre2_set_match_limit(context_, kMatchLimit);
            pcre2_set_depth_limit(context_, kDepthLimit);
            pcre2_set_heap_limit(context_, kHeapLimitKib);
            stack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
            // Without a stack of its own the JIT uses 32 KiB of the machine stack.
            if (stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, stack_);
        }
        // Room for group 0 and every group of the pattern.
        if (data_ == nullptr || pcre2_get_ovector_count(data_) < pattern.GroupCount() + 1) {
            pcre2_match_data_free(data_);
            data_ = pcre2_match_data_create_from_pattern(pattern.Code(), nullptr);
        }
        return data_ != nullptr;
    }
    pcre2_match_data* Data() { return data_; }
    pcre2_match_context* Context() { return context_; }

private:
    void Release() {
        pcre2_match_data_free(data_);
        pcre2_match_context_free(context_);
        pcre2_jit_stack_free(stack_);
        data_ = nullptr;
        context_ = nullptr;
        stack_ = nullptr;
    }

    pcre2_match_data* data_ = nullptr;
    pcre2_match_context* context_ = nullptr;
    pcre2_jit_stack* stack_ = nullptr;
};

// Counts the interpreter's steps against the budget of the scan; past it the match stops
// with the match-limit error.
int CountStep(pcre2_callout_block*, void* data) {
    auto* stepsLeft = static_cast<std::uint64_t*>(data);
    if (*stepsLeft == 0) return PCRE2_ERROR_MATCHLIMIT;
    --*stepsLeft;
    return 0;
}

bool IsLimitError(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
           rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT ||
           rc == PCRE2_ERROR_NOMEMORY;
}

// Group offsets of one match: group 0 and then every group; unset groups hold PCRE2_UNSET.
using MatchSpans = std::vector<std::pair<PCRE2_SIZE, PCRE2_SIZE>>;

struct ScanResult {
    std::vector<MatchSpans> matches;
    bool limitHit = false;
    bool failed = false;  // an error other than no match or a limit
};

// Every non-overlapping match from left to right (at most one unless `all`). After an empty
// match the scan goes on one character further (one byte, or one UTF-8 character).
ScanResult Scan(const CompiledPattern& pattern, MatchResources& resources, std::string_view subject,
                bool all, bool utf) {
    ScanResult result;
    if (!pattern.Valid() || !resources.Prepare(pattern)) {
        result.failed = true;
        return result;
    }
    const auto* data = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const std::uint32_t groups = pattern.GroupCount();
    std::uint64_t stepsLeft = kInterpreterStepBudget;
    if (pattern.Counted()) {
        pcre2_set_callout(resources.Context(), CountStep, &stepsLeft);
    } else {
        pcre2_set_callout(resources.Context(), nullptr, nullptr);
    }
    std::uint32_t options = 0;
    PCRE2_SIZE offset = 0;
    while (offset <= subject.size()) {
        const int rc = pcre2_match(pattern.Code(), data, subject.size(), offset, options,
                                   resources.Data(), resources.Context());
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc <= 0) {  // 0: no room for the groups, which Prepare rules out
            (IsLimitError(rc) ? result.limitHit : result.failed) = true;
            break;
        }
        // The subject was checked once; later starts are on character boundaries.
        options |= PCRE2_NO_UTF_CHECK;
        const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(resources.Data());
        MatchSpans spans;
        spans.reserve(groups + 1);
        for (std::uint32_t g = 0; g <= groups; ++g) {
            spans.emplace_back(vector[2 * g], vector[2 * g + 1]);
        }
        result.matches.push_back(std::move(spans));
        if (!all) break;
        const PCRE2_SIZE start = vector[0];
        const PCRE2_SIZE end = vector[1] > start ? vector[1] : start;
        if (end > start) {
            offset = end;
            continue;
        }
        if (end >= subject.size()) break;
        offset = end + 1;
        if (utf) {
            while (offset < subject.size() &&
                   (static_cast<unsigned char>(subject[offset]) & 0xC0) == 0x80) {
                ++offset;
            }
        }
    }
    return result;
}

std::string SpanText(std::string_view subject, const std::pair<PCRE2_SIZE, PCRE2_SIZE>& span) {
    if (span.first == PCRE2_UNSET || span.second == PCRE2_UNSET || span.second < span.first) {
        return std::string();
    }
    return std::string(subject.substr(span.first, span.second - span.first));
}

// The GBK pattern for the byte matcher: a two-byte character whose second byte is ASCII
// punctuation (such as "\" or "|") gets that byte escaped, so it stays a literal.
std::string EscapeTrailBytes(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 8);
    bool quoted = false;  // inside \Q...\E every byte is literal already
    for (std::size_t at = 0; at < pattern.size();) {
        const unsigned char c = pattern[at];
        if (c == '\\' && at + 1 < pattern.size() &&
            static_cast<unsigned char>(pattern[at + 1]) < 0x80) {
            const char next = pattern[at + 1];
            if (next == 'Q') quoted = true;
            if (next == 'E') quoted = false;
            out.append(pattern.substr(at, 2));
            at += 2;
            continue;
        }
        if (IsGbkLeadByte(c) && at + 1 < pattern.size()) {
            const unsigned char trail = pattern[at + 1];
            out.push_back(static_cast<char>(c));
            const bool punctuation = trail >= 0x40 && trail < 0x7F &&
                                     !(trail >= 'A' && trail <= 'Z') &&
                                     !(trail >= 'a' && trail <= 'z');
            if (punctuation && !quoted) out.push_back('\\');
            out.push_back(static_cast<char>(trail));
            at += 2;
            continue;
        }
        out.push_back(static_cast<char>(c));
        ++at;
    }
    return out;
}

}  // namespace

void SetRegexJitEnabled(bool enabled) { jitEnabled.store(enabled); }

// ---------------------------------------------------------------------------------------------
// RegexMatcher

struct RegexMatcher::State {
    struct Matches {
        std::vector<std::vector<std::string>> groups;  // GBK texts: group 0, then 1..n
    };

    std::shared_ptr<const CompiledPattern> pattern;
    std::string patternText;  // as given (GBK)
    bool global = true;
    std::shared_ptr<const Matches> matches;
    int count = 0;
    bool limitHit = false;
    MatchResources resources;  // a copy gets fresh ones
};

RegexMatcher::RegexMatcher() : state_(std::make_shared<State>()) {}
RegexMatcher::~RegexMatcher() = default;
RegexMatcher::RegexMatcher(const RegexMatcher& other)
    : state_(std::make_shared<State>(*other.state_)) {}
RegexMatcher& RegexMatcher::operator=(const RegexMatcher& other) {
    if (this != &other) state_ = std::make_shared<State>(*other.state_);
    return *this;
}

bool RegexMatcher::Create(std::string_view pattern, bool ignoreCase, bool multiline, bool global) {
    State& s = *state_;
    s.pattern.reset();
    s.patternText.clear();
    s.matches.reset();
    s.count = 0;
    s.limitHit = false;
    s.global = global;
    // Characters, not bytes; "\uXXXX" is a character and "\xHH" takes two digits, as in the
    // scripting engine's syntax (PCRE2's ALT_BSUX).
    std::uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX;
    if (ignoreCase) options |= PCRE2_CASELESS;
    // Without Multiline "$" is the very end of the text, not also before a final line feed.
    options |= multiline ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;
    auto compiled = std::make_shared<const CompiledPattern>(GbkToUtf8(pattern), options);
    if (!compiled->Valid()) return false;
    s.pattern = std::move(compiled);
    s.patternText = std::string(pattern);
    return true;
}

std::string RegexMatcher::GetPattern() const { return state_->patternText; }

std::string RegexMatcher::Replace(std::string_view text, std::string_view replacement) const {
    State& s = *state_;
    if (!s.pattern) return std::string(text);
    const std::string subject = GbkToUtf8(text);
    const std::string with = GbkToUtf8(replacement);
    // Match resources of this matcher are reused; Replace keeps the match list as it is.
    ScanResult scan = Scan(*s.pattern, s.resources, subject, s.global, true);
    if (scan.limitHit || scan.failed) return std::string(text);

    std::string out;
    out.reserve(subject.size());
    PCRE2_SIZE copied = 0;
    for (const MatchSpans& spans : scan.matches) {
        const auto [start, end] = spans[0];
        out.append(subject, copied, start - copied);
        // The replacement's "$" forms: $$, $&, $`, $', $n and $nn (groups from 1).
        for (std::size_t i = 0; i < with.size(); ++i) {
            if (with[i] != '$' || i + 1 >= with.size()) {
                out.push_back(with[i]);
                continue;
            }
            const char next = with[i + 1];
            if (next == '$') {
                out.push_back('$');
                ++i;
            } else if (next == '&') {
                out.append(subject, start, end - start);
                ++i;
            } else if (next == '`') {
                out.append(subject, 0, start);
                ++i;
            } else if (next == '\'') {
                out.append(subject, end, std::string::npos);
                ++i;
            } else if (next >= '0' && next <= '9') {
                std::size_t group = static_cast<std::size_t>(next - '0');
                std::size_t used = 1;
                if (i + 2 < with.size() && with[i + 2] >= '0' && with[i + 2] <= '9') {
                    const std::size_t two =
                        group * 10 + static_cast<std::size_t>(with[i + 2] - '0');
                    if (two >= 1 && two < spans.size()) {
                        group = two;
                        used = 2;
                    }
                }
                if (group >= 1 && group < spans.size()) {
                    out.append(SpanText(subject, spans[group]));
                    i += used;
                } else {
                    out.push_back('$');
                }
            } else {
                out.push_back('$');
            }
        }
        copied = end;
    }
    out.append(subject, copied, std::string::npos);
    return Utf8ToGbk(out);
}

int RegexMatcher::Execute(std::string_view text) {
    State& s = *state_;
    s.matches.reset();
    s.count = 0;
    s.limitHit = false;
    if (!s.pattern) return 0;
    const std::string subject = GbkToUtf8(text);
    ScanResult scan = Scan(*s.pattern, s.resources, subject, s.global, true);
    s.limitHit = scan.limitHit;
    if (scan.limitHit || scan.failed) return 0;
    auto matches = std::make_shared<State::Matches>();
    matches->groups.reserve(scan.matches.size());
    for (const MatchSpans& spans : scan.matches) {
        std::vector<std::string> texts;
        texts.reserve(spans.size());
        for (const auto& span : spans) texts.push_back(Utf8ToGbk(SpanText(subject, span)));
        matches->groups.push_back(std::move(texts));
    }
    s.count = static_cast<int>(matches->groups.size());
    s.matches = std::move(matches);
    return s.count;
}

int RegexMatcher::GetCount() const { return state_->count; }

std::string RegexMatcher::GetMatchText(int match) const { return GetSubMatch(match, 0); }

std::string RegexMatcher::GetSubMatch(int match, int group) const {
    const State& s = *state_;
    if (!s.matches || match < 1 || match > static_cast<int>(s.matches->groups.size()) ||
        group < 0) {
        return std::string();
    }
    const auto& groups = s.matches->groups[static_cast<std::size_t>(match - 1)];
    if (group >= static_cast<int>(groups.size())) return std::string();
    return groups[static_cast<std::size_t>(group)];
}

int RegexMatcher::GetSubMatchCount() const {
    const State& s = *state_;
    if (!s.matches || s.matches->groups.empty()) return 0;
    return static_cast<int>(s.matches->groups.front().size()) - 1;
}

bool RegexMatcher::LimitHit() const { return state_->limitHit; }

// ---------------------------------------------------------------------------------------------
// BytePattern

struct BytePattern::State {
    std::unique_ptr<CompiledPattern> pattern;
    MatchResources resources;
    bool limitHit = false;
};

BytePattern::BytePattern() : state_(std::make_unique<State>()) {}
BytePattern::~BytePattern() = default;
BytePattern::BytePattern(BytePattern&&) noexcept = default;
BytePattern& BytePattern::operator=(BytePattern&&) noexcept = default;

bool BytePattern::Compile(std::string_view pattern) {
    if (!state_) state_ = std::make_unique<State>();
    state_->limitHit = false;
    // Bytes, ASCII letters without regard to case (the default character tables fold ASCII
    // only), the dot matching every byte.
    auto compiled =
        std::make_unique<CompiledPattern>(EscapeTrailBytes(pattern), PCRE2_CASELESS | PCRE2_DOTALL);
    if (!compiled->Valid()) {
        state_->pattern.reset();
        return false;
    }
    state_->pattern = std::move(compiled);
    return true;
}

std::vector<std::vector<std::string>> BytePattern::FindAll(std::string_view text) {
    std::vector<std::vector<std::string>> found;
    if (!state_ || !state_->pattern) return found;
    ScanResult scan = Scan(*state_->pattern, state_->resources, text, true, false);
    state_->limitHit = scan.limitHit;
    found.reserve(scan.matches.size());
    for (const MatchSpans& spans : scan.matches) {
        std::vector<std::string> texts;
        texts.reserve(spans.size());
        for (const auto& span : spans) texts.push_back(SpanText(text, span));
        found.push_back(std::move(texts));
    }
    return found;
}

bool BytePattern::LimitHit() const { return state_ && state_->limitHit; }

}  // namespace tessaloom
