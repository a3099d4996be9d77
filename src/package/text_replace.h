// ReplaceAll (support/gbk_text.h) for long texts: the same result, found with a fast byte
// search instead of a comparison at every character. The descriptions are about 100 KB and
// are rewritten once per picture, so this is where an item's time goes.
#pragma once

#include <string>
#include <string_view>

namespace tessaloom {

// Every occurrence of `from` that starts on a character boundary, scanning left to right and
// going on after each replaced occurrence; ignoreCase folds ASCII letters only (the second
// byte of a two-byte character is compared exactly). An empty `from` changes nothing.
std::string ReplaceEvery(std::string_view text, std::string_view from, std::string_view to,
                         bool ignoreCase = false);

// The same on the text in place; the text is rebuilt only when something matched.
void ReplaceEveryInPlace(std::string& text, std::string_view from, std::string_view to,
                         bool ignoreCase = false);

}  // namespace tessaloom
