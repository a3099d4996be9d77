// The data package: one CSV file in the 4.X (one header line, 46 columns) or 5.X (three
// header lines, 48 columns) layout of the listing manager, GBK, CR LF. Rows are gathered in a
// marked form, with "|*|" standing for the double quotes around quoted values, and become the
// file text when the package is written.
#pragma once

#include <string>
#include <string_view>

#include "app/options.h"
#include "package/item_record.h"
#include "package/package_file.h"

namespace tessaloom {

class JobState;
class ActivityLog;

inline constexpr std::string_view kQuoteMarker = "|*|";

// The header lines of a layout (4.X, else 5.X), each ending in CR LF.
std::string PackageHeader(PackageLayout layout);

// One row in the marked form, ending in CR LF; empty for a value that names no layout.
// Every value lands in its own column whatever it holds: the quoting rules are in the .cpp.
std::string BuildPackageRow(const ItemRecord& record, std::string_view pictureField,
                            std::string_view itemNumber, PackageLayout layout,
                            std::string_view mallHost);

// The file text of marked rows: the markers turned into double quotes, the header in front.
std::string PackageText(std::string_view markedRows, PackageLayout layout);

// Writes the package of the job's rows to savePath, replacing the file atomically, and logs
// " 文件写成功！" on success or the failure line otherwise. Returns whether it was written.
bool WritePackage(const JobState& job, PackageLayout layout, const std::string& savePath,
                  ActivityLog& log);
// The same, appending to an existing package in Append mode: its rows stay, the job's rows are
// added, and a job row for an item number already there replaces that row in place; the
// pictures of a replaced row that no row names any more are removed from `pictureFolder`.
// An existing file that is no package of the layout is left as it is (not written).
// Once the package is in place, the pictures the replaced package named and the new one does
// not are removed from `pictureFolder` (when given), and in Overwrite mode also the main
// pictures there that no row names. On failure `cause` (when given) says why, in GBK.
bool WritePackage(const JobState& job, PackageLayout layout, const std::string& savePath,
                  ActivityLog& log, PackageMode mode, const std::string& pictureFolder,
                  std::string* cause = nullptr);

}  // namespace tessaloom
