/*
 * Reads and rewrites INI text held as GBK bytes. The text is split into lines that keep their own
 * endings, and each line is classed as a section, a key or other. Names are compared ignoring
 * ASCII case, while two-byte characters must match exactly. A lookup takes the first section of a
 * name and its first matching key. IniTextWithValue rebuilds the text line by line, replacing that
 * key, adding it after the section's last key, or appending a new section; WriteIniString stores
 * the result atomically.
 */
#include "app/ini_file.h"

#include <vector>

#include "platform/platform.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

struct Line {
    std::string_view content;  // without its line end
    std::string_view end;      // "\r\n", "\n" or empty for an unterminated last line
};

// "a\r\nb" gives ("a", "\r\n") and ("b", ""); a final "\n" yields no empty last line and empty
// text yields no lines, so joining contents and ends rebuilds the text exactly.
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        if (newline == std::string_view::npos) {
            lines.push_back({text, {}});
            break;
        }
        const std::size_t contentEnd =
            (newline > 0 && text[newline - 1] == '\r') ? newline - 1 : newline;
        lines.push_back(
            {text.substr(0, contentEnd), text.substr(contentEnd, newline + 1 - contentEnd)});
        text.remove_prefix(newline + 1);
    }
    return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks and tabs are below the GBK trail-byte range, so trimming never splits a character.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Equal ignoring ASCII case; the second byte of a two-byte character is compared exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = a[i];
        const unsigned char y = b[i];
        // A lead byte takes the next byte with it, so a trail byte in 'A'..'Z' is never
        // case-folded; a lead byte at the very end is compared as a single byte.
        if (IsGbkLeadByte(x) && i + 1 < a.size()) {
            if (x != y || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        const unsigned char fx = (x >= 'A' && x <= 'Z') ? x + 32 : x;
        const unsigned char fy = (y >= 'A' && y <= 'Z') ? y + 32 : y;
        if (fx != fy) return false;
    }
    return true;
}

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // the text after "=", untrimmed
};

ParsedLine Parse(std::string_view content) {
    ParsedLine parsed;
    const std::string_view text = Trim(content);
    // Blank lines and lines starting with ';' are comments; a '[' with no closing ']' is neither a
    // section nor a key.
    if (text.empty() || text.front() == ';') return parsed;
    if (text.front() == '[') {
        const std::size_t close = FindText(text, "]", 1);  // "]" can be a trail byte
        if (close == kNoMatch) return parsed;
        parsed.kind = LineKind::Section;
        parsed.name = Trim(text.substr(1, close - 1));
        return parsed;
    }
    // The key splits on the first '=' of the untrimmed line, so "a = b=c" gives name "a" and value
    // " b=c"; nothing before '=' makes the line other.
    const std::size_t equals = content.find('=');  // "=" is never a trail byte
    if (equals == std::string_view::npos) return parsed;
    parsed.name = Trim(content.substr(0, equals));
    if (parsed.name.empty()) return parsed;
    parsed.kind = LineKind::Key;
    parsed.value = content.substr(equals + 1);
    return parsed;
}

std::string_view UnquotedValue(std::string_view raw) {
    std::string_view value = Trim(raw);
    // Matching outer quotes are dropped once: "  'a b' " gives a b, while a lone quote character
    // stays.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

bool HasLineBreak(std::string_view text) {
    return text.find('\r') != std::string_view::npos || text.find('\n') != std::string_view::npos;
}

bool Storable(std::string_view section, std::string_view key, std::string_view value) {
    if (Trim(section).empty() || Trim(key).empty()) return false;
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    // The closing "]" must end the name: a "]" inside it, or a last byte that would take the
    // closing "]" as its second byte, leaves a section line that does not read back.
    const std::string bracketed = "[" + std::string(Trim(section)) + "]";
    if (FindText(bracketed, "]") != bracketed.size() - 1) return false;
    // An '=' in the key, or a key starting with '[' or ';', would make Parse read the line back as
    // another key, a section or a comment.
    if (key.find('=') != std::string_view::npos) return false;
    const std::string_view trimmedKey = Trim(key);
    return trimmedKey.front() != '[' && trimmedKey.front() != ';';
}

std::string_view LineEndOf(const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        if (!line.end.empty()) return line.end;
    }
    // A file with no line ends, or an empty one, gets CRLF.
    return "\r\n";
}

}  // namespace

std::string IniTextValue(std::string_view fileText, std::string_view section,
                         std::string_view key) {
    return IniTextValueIfPresent(fileText, section, key).value_or(std::string());
}

std::optional<std::string> IniTextValueIfPresent(std::string_view fileText,
                                                 std::string_view section, std::string_view key) {
    bool inSection = false;
    for (const Line& line : SplitLines(fileText)) {
        const ParsedLine parsed = Parse(line.content);
        if (parsed.kind == LineKind::Section) {
            // inSection is true only inside the first matching section, so the next header ends
            // the search; within it the first matching key wins.
            if (inSection) return std::nullopt;  // only the first matching section counts
            inSection = SameName(parsed.name, Trim(section));
        } else if (inSection && parsed.kind == LineKind::Key && SameName(parsed.name, Trim(key))) {
            return std::string(UnquotedValue(parsed.value));
        }
    }
    return std::nullopt;
}

bool IniTextWithValue(std::string_view fileText, std::string_view section, std::string_view key,
                      std::string_view value, std::string& result) {
    if (!Storable(section, key, value)) return false;
    section = Trim(section);
    key = Trim(key);
    const std::vector<Line> lines = SplitLines(fileText);
    const std::string_view lineEnd = LineEndOf(lines);

    // Where the section is, where its matching key is, and the line a new key goes after.
    std::size_t sectionLine = lines.size();
    // lines.size() marks "not found" for all three.
    std::size_t keyLine = lines.size();
    std::size_t insertAfter = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ParsedLine parsed = Parse(lines[i].content);
        if (parsed.kind == LineKind::Section) {
            // A header after the found section ends the scan, so later sections of the same name
            // are never touched.
            if (sectionLine != lines.size()) break;
            if (SameName(parsed.name, section)) sectionLine = insertAfter = i;
        } else if (sectionLine != lines.size() && parsed.kind == LineKind::Key) {
            if (SameName(parsed.name, key)) {
                keyLine = i;
                break;
            }
            // insertAfter follows keys only, so a new key goes after the section's last key and
            // before its trailing comment or blank lines.
            insertAfter = i;
        }
    }

    std::string text;
    // The extra 8 bytes cover the brackets, the '=' and line ends that may be added.
    text.reserve(fileText.size() + section.size() + key.size() + value.size() + 8);
    auto appendLine = [&](std::string_view content, std::string_view end) {
        text.append(content);
        text.append(end);
    };
    const std::string keyValue = std::string(key) + "=" + std::string(value);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == keyLine) {
            // The key keeps its spelling in the file.
            const std::string_view content = lines[i].content;
            const std::string_view name = Trim(content.substr(0, content.find('=')));
            appendLine(std::string(name) + "=" + std::string(value), lines[i].end);
            continue;
        }
        if (keyLine == lines.size() && i == insertAfter) {
            // An unterminated last line gets the file's line end so the new key does not join it.
            appendLine(lines[i].content, lines[i].end.empty() ? lineEnd : lines[i].end);
            appendLine(keyValue, lineEnd);
            continue;
        }
        appendLine(lines[i].content, lines[i].end);
    }
    // Setting A/y=2 in "[B]\nx=1" gives "[B]\nx=1\n[A]\ny=2\n": the missing line end is added
    // first.
    if (sectionLine == lines.size()) {
        if (!text.empty() && text.back() != '\n') text.append(lineEnd);
        appendLine("[" + std::string(section) + "]", lineEnd);
        appendLine(keyValue, lineEnd);
    }
    result = std::move(text);
    return true;
}

std::string ReadIniString(const std::string& path, std::string_view section, std::string_view key) {
    std::string bytes;
    // An unreadable file reads the same as a missing key: empty text.
    if (!ReadWholeFile(path, bytes)) return {};
    return IniTextValue(bytes, section, key);
}

bool WriteIniString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value) {
    std::string bytes;
    // A missing file starts empty; one that exists but cannot be read must not be overwritten
    // with a single key.
    if (!ReadWholeFile(path, bytes) &&
        platform::Inspect(path).kind != platform::FileKind::Missing) {
        return false;
    }
    std::string updated;
    if (!IniTextWithValue(bytes, section, key, value, updated)) return false;
    // The whole file is rewritten through WriteFileAtomically, once Storable has refused anything
    // that would not read back.
    return WriteFileAtomically(path, updated);
}

}  // namespace tessaloom
