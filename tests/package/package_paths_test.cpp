// The files a package keeps beside it (picture folder, journal, lock), named from its save
// path by the separators of the system the test runs on: "\" counts only on Windows.
#include <gtest/gtest.h>

#include "app/save_path.h"
#include "package/package_lock.h"
#include "package/run_journal.h"
#include "platform/paths.h"

namespace tessaloom {
namespace {

TEST(PackagePaths, APackagesOwnFilesAreBesideIt) {
    struct Case {
        bool windowsOnly;
        const char* save;
        const char* pictures;
        const char* journal;
        const char* lock;
    };
    const Case cases[] = {
        {false, "p.csv", "p", ".p.csv.journal", ".p.csv.lock"},
        {false, "out/shop.1.csv", "out/shop", "out/.shop.1.csv.journal", "out/.shop.1.csv.lock"},
        {false, "a.b/p.csv", "a.b/p", "a.b/.p.csv.journal", "a.b/.p.csv.lock"},
        {false, "/p.csv", "/p", "/.p.csv.journal", "/.p.csv.lock"},
        {true, "D:\\x.y\\p.csv", "D:\\x.y\\p", "D:\\x.y\\.p.csv.journal", "D:\\x.y\\.p.csv.lock"},
        {true, "D:\\x/p.csv", "D:\\x/p", "D:\\x/.p.csv.journal", "D:\\x/.p.csv.lock"},
        {true, "D:p.csv", "D:p", "D:.p.csv.journal", "D:.p.csv.lock"},
    };
    const bool windows = platform::NativePathStyle() == platform::PathStyle::Windows;
    for (const Case& c : cases) {
        if (c.windowsOnly && !windows) continue;
        SCOPED_TRACE(c.save);
        EXPECT_EQ(PictureFolder(c.save), c.pictures);
        EXPECT_EQ(RunJournal::PathFor(c.save), c.journal);
        EXPECT_EQ(PackageLock::PathFor(c.save), c.lock);
    }
    // On Linux a "\" is part of a name.
    if (!windows) {
        EXPECT_EQ(PictureFolder("D:\\x.y\\p.csv"), "D:\\x");
        EXPECT_EQ(RunJournal::PathFor("D:\\x.y\\p.csv"), ".D:\\x.y\\p.csv.journal");
    }
}

}  // namespace
}  // namespace tessaloom
