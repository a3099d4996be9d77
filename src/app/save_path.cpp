#include "app/save_path.h"

#include "app/program_folder.h"
#include "app/time_text.h"

namespace tessaloom {

SavePathParts SplitSavePath(std::string_view path) {
    SavePathParts parts;
    const std::size_t slash = path.rfind('/');
    std::string_view fileName = path;
    if (slash != std::string_view::npos) {
        parts.outputFolder = std::string(path.substr(0, slash + 1));
        fileName = path.substr(slash + 1);
    }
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
