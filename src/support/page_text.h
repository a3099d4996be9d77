// Text-between-markers and page-text helpers shared by the address classification and the
// listing threads.
#pragma once

#include <string>
#include <string_view>

namespace tessaloom {

// The text between startMarker and endMarker. "#引号" in either marker stands for a double
// quote. The start marker is searched from startPosition (1-based); the end marker is searched
// in the text after the start marker, again from startPosition. Either not found: empty.
// Searches ignore ASCII case unless caseSensitive.
std::string TextBetween(std::string_view text, std::string_view startMarker,
                        std::string_view endMarker, long startPosition = 1,
                        bool caseSensitive = false);

// The text after the last occurrence of marker; empty when it does not occur.
std::string TextAfterLast(std::string_view text, std::string_view marker);

// A fetched body as text: every zero byte becomes a blank, and every byte that belongs to
// no GBK character "?".
std::string PageText(std::string_view bytes);

}  // namespace tessaloom

namespace tessaloom {

// The text with its HTML character references decoded: &amp; &lt; &gt; &quot; &#39; &apos;
// &nbsp; (a blank), and the numeric forms &#NNN; and &#xHH; of any character that GBK holds.
// A reference of another name, or of a character GBK cannot hold or a control character,
// stays as written.
std::string DecodeHtmlReferences(std::string_view text);

}  // namespace tessaloom
