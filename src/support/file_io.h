// Whole-file reads and writes. Writes go to a temporary file in the same folder that is then
// renamed over the target, so a crash or a concurrent writer never leaves half a file.
#pragma once

#include <string>
#include <string_view>

namespace tessaloom {

bool ReadWholeFile(const std::string& path, std::string& bytes);
// On failure `cause` (when given) receives why, in GBK words (WriteFailureCause), and the
// target is left as it was.
bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         std::string* cause = nullptr);
// Why a write failed, from its errno, in GBK words a user can act on: no space, no
// permission, a read-only file system, a folder in the file's place; else the system's text.
std::string WriteFailureCause(int error);
// Creates the folder and its missing parents; an existing folder is fine.
bool MakeFolders(const std::string& path);

}  // namespace tessaloom
