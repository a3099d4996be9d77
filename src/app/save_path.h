// The save path of the package and the two names derived from it.
#pragma once

#include <string>
#include <string_view>

namespace tessaloom {

struct SavePathParts {
    std::string outputFolder;    // up to and including the last separator, empty without one
    std::string outputBaseName;  // the file name up to its first ".", empty without a "."
};

SavePathParts SplitSavePath(std::string_view path);
// The program folder, "/csv", UnixTimeText(), ".csv".
std::string DefaultSavePath();
// The picture folder of a package: outputFolder followed by outputBaseName.
std::string PictureFolder(std::string_view savePath);

}  // namespace tessaloom
