// INI files read and written one key at a time, the way the system's profile-string functions
// do it: GBK bytes, section and key names compared without regard to ASCII case, a missing
// file, section or key reads as empty text, and a write touches only the line of its key (the
// rest of the file, its comments, order and line ends stay as found).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaloom {

// The value of `key` in `section` of the file's text: the text after the first "=" of the
// first matching key line of the first matching section, blanks and tabs trimmed at both ends
// and one pair of enclosing quotes (" or ') removed. Empty when there is no such key.
std::string IniTextValue(std::string_view fileText, std::string_view section, std::string_view key);
// The same, telling a missing key (nothing) from a key with an empty value.
std::optional<std::string> IniTextValueIfPresent(std::string_view fileText,
                                                 std::string_view section, std::string_view key);

// The file's text with `key` set to `value`: the key's line is rewritten in place, a missing
// key is added after the last key of its section, a missing section is added at the end. New
// lines use the file's line end (CR LF for a file without one). False, with `result` left
// alone, when a name or the value cannot be stored (an empty name, a line break, "=" in a key,
// "]" in a section name or a section name whose last byte would pair with the closing "]").
bool IniTextWithValue(std::string_view fileText, std::string_view section, std::string_view key,
                      std::string_view value, std::string& result);

// File forms of the two. For reading, a file that cannot be read counts as empty. The write
// replaces the file atomically and returns false when it could not: a missing folder, or a file
// that exists but cannot be read (it is never replaced by a single key).
std::string ReadIniString(const std::string& path, std::string_view section, std::string_view key);
bool WriteIniString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value);

}  // namespace tessaloom
