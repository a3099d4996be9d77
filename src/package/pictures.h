// The item's pictures: those embedded in the description (downloaded into a folder of the
// item's own, their addresses in the description replaced by local file addresses), the main
// pictures and the property pictures (stored as ".tbi" files under generated names and listed
// in the picture field of the package row).
#pragma once

#include <string>
#include <string_view>

#include "package/job_state.h"
#include "package/run_context.h"

namespace tessaloom {

// The picture type from the first bytes: "jpg", "gif", "png", ...; an unknown type gives the
// hex text of its first bytes (at most 10 characters) followed by ".JPG".
std::string SniffPictureExtension(std::string_view bytes);

// The cleaned title without "/", "\", ".", "%", blanks and ":", cut to at most
// kDescriptionFolderNameLimit bytes without splitting a character.
inline constexpr std::size_t kDescriptionFolderNameLimit = 60;
std::string DescriptionFolderName(std::string_view cleanedTitle);

// Hands every picture address the three stages below will ask for to the run's download
// pool, so that they download at once while the stages take them one by one. Without a pool
// nothing happens.
void PrefetchPictures(WorkerState& worker, RunContext& run);

// Each returns Stop when a checkpoint before a download reported a stop.
Flow DescriptionPictures(WorkerState& worker, RunContext& run);
Flow MainPictures(WorkerState& worker, RunContext& run);
Flow PropertyPictures(WorkerState& worker, RunContext& run);

}  // namespace tessaloom
