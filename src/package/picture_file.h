// The whole-file write of one picture: written to a temporary file in the same folder and then
// renamed over the target, so that neither a crash nor two workers writing the same
// description picture leave half a file, and the later write wins whole.
#pragma once

#include <string>
#include <string_view>

namespace tessaloom {

// Unlike the package file, a picture is not flushed to the disk before the rename: a run
// writes thousands of them, each flush costs about a millisecond, and a picture lost to a
// power cut is fetched again with the next run.
// Empty when written; otherwise the system's reason ("No space left on device").
std::string WritePictureFile(const std::string& path, std::string_view bytes);

}  // namespace tessaloom
