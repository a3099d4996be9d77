// Whole-file reads and writes. Writes go to a temporary file in the same folder that is then
// renamed over the target, so a crash or a concurrent writer never leaves half a file.
#pragma once

#include <string>
#include <string_view>

namespace tessaloom {

bool ReadWholeFile(const std::string& path, std::string& bytes);
bool WriteFileAtomically(const std::string& path, std::string_view bytes);
// Creates the folder and its missing parents; an existing folder is fine.
bool MakeFolders(const std::string& path);

}  // namespace tessaloom
