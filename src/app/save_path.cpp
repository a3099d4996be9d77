/*
 * Splits a package's save path into its folder and base name, and builds the default save path and
 * the picture folder from those parts.
 */
#include "app/save_path.h"

#include "app/program_folder.h"
#include "app/time_text.h"
#include "platform/paths.h"

namespace tessaloom {

SavePathParts SplitSavePath(std::string_view path) {
    SavePathParts parts;
    const platform::PathParts split = platform::SplitPath(path);
    parts.outputFolder = std::string(split.folder);
    const std::string_view fileName = split.name;
    // The first dot, not the last: "a/items.v2.csv" gives the base name "items", so PictureFolder
    // gives "a/items"; a name without a dot leaves just the folder.
    const std::size_t dot = fileName.find('.');
    if (dot != std::string_view::npos) parts.outputBaseName = std::string(fileName.substr(0, dot));
    return parts;
}

std::string DefaultSavePath() { return ProgramFolder() + "/csv" + UnixTimeText() + ".csv"; }

std::string PictureFolder(std::string_view savePath) {
    SavePathParts parts = SplitSavePath(savePath);
    return parts.outputFolder + parts.outputBaseName;
}

}  // namespace tessaloom
