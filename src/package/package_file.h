// A data package already on disk: which layout it has, its rows with their item numbers, and
// the merge of a run's rows into it. A run never erases a package it was not told to replace:
// appending keeps the existing rows, and a row for an item number already there replaces the
// old row in place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"

namespace tessaloom {

// How the package file is treated when it exists already.
enum class PackageMode {
    Overwrite,  // the run's package replaces the file
    Append,     // the existing rows stay; the run's rows are added or replace rows in place
};

// One record of a package in its file form (markers already turned into double quotes), the
// bytes exactly as they stand, ending with CR LF.
struct PackageRecord {
    std::string text;
    std::string itemNumber;  // the 数字ID column
};

// What is at a path where a file of this program is looked for: a package, or the journal
// beside it (run_journal.h).
enum class PackageFileKind {
    Missing,     // no file at the path
    Unreadable,  // the file is there but cannot be read
    Foreign,     // not a file of this program
    Ours,        // a file of this program, of the layout in `layout`
};

struct ExistingPackage {
    PackageFileKind kind = PackageFileKind::Missing;
    std::optional<PackageLayout>
        layout;  // the layout whose header it starts with (always for Ours)
    std::vector<PackageRecord> rows;
    std::string problem;  // why a file is Foreign, in a few words (UTF-8)
};

// The rows of a package's body (the text after the header, file form). False when the text
// does not split into whole records of the layout's column count.
bool SplitPackageRows(std::string_view body, PackageLayout layout, std::vector<PackageRecord>& rows,
                      std::string& problem);

ExistingPackage ReadExistingPackage(const std::string& path);

// "4.X" or "5.X".
std::string LayoutName(PackageLayout layout);

// Whether a run of `layout` may append to what is at `path`; otherwise `reason` (UTF-8) names
// the file's layout or says that it is no package of ours. A missing file is fine.
bool CanAppendTo(const ExistingPackage& existing, PackageLayout layout, const std::string& path,
                 std::string& reason);

// The existing rows followed by the new ones; a new row whose item number is already there
// replaces that row in place (the last new row of an item number wins). `replaced` receives
// the old rows that were replaced.
std::vector<PackageRecord> MergePackageRows(std::vector<PackageRecord> existing,
                                            const std::vector<PackageRecord>& added,
                                            std::vector<PackageRecord>* replaced = nullptr);

// The picture files a row names inside `pictureFolder` (absolute UTF-8 path without a trailing
// "/"): its main and property pictures ("<name>.tbi") and its description's local pictures.
std::vector<std::string> PictureFilesOfRow(const PackageRecord& row, PackageLayout layout,
                                           const std::string& pictureFolder);

// Removes the pictures of `replaced` rows that no row of `kept` names any more; returns how
// many files were removed.
int RemoveUnnamedPictures(const std::vector<PackageRecord>& replaced,
                          const std::vector<PackageRecord>& kept, PackageLayout layout,
                          const std::string& pictureFolder);

// Removes those of `candidates` (picture files) that no row of `kept` names; returns how many
// files were removed.
int RemovePicturesNotNamed(const std::vector<std::string>& candidates,
                           const std::vector<PackageRecord>& kept, PackageLayout layout,
                           const std::string& pictureFolder);

// The main and property pictures ("*.tbi", regular files) at the top of a picture folder.
std::vector<std::string> MainPictureFilesIn(const std::string& pictureFolder);

// Removes the temporary files a killed run of this program left in `folder` (and below it
// when `recursive`): "<name>.tmp-<pid>-<n>" and "<name>.part-<pid>-<n>" of a process that is
// no longer there. Returns how many were removed.
int RemoveLeftoverTemporaryFiles(const std::string& folder, bool recursive);

}  // namespace tessaloom
