// The encodings a list file comes in. Peers write list files in GBK; files edited or saved by
// other tools today are often UTF-8, with or without a byte-order mark.
#pragma once

#include <string>
#include <string_view>

namespace tessaloom {

bool IsValidUtf8(std::string_view bytes);
// Every byte ASCII, or a lead byte 0x81..0xFE followed by a trail byte 0x40..0xFE (not 0x7F).
bool IsValidGbk(std::string_view bytes);

// The file's text in GBK: with a UTF-8 byte-order mark, or valid UTF-8 that is not valid GBK,
// the bytes are read as UTF-8 and converted (a character GBK lacks becomes "?"); otherwise
// they are GBK already. Where the bytes are valid in both, the reading that gives more list
// rows (lines of four values) wins, GBK on a tie.
std::string ListTextAsGbk(std::string_view bytes);

}  // namespace tessaloom
