/*
 * Checks how ProgramFolder picks the program's data folder from TESSALOOM_HOME, XDG_DATA_HOME and
 * HOME, and how SetProgramFolder overrides them until it is set to an empty string. The fixture
 * saves those three variables before each test. Afterwards it restores them and clears the
 * override, so cases cannot leak into other tests.
 */
#include "app/program_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/environment.h"
#include "platform/paths.h"

namespace tessaloom {
namespace {

// Sets environment variables for one test and restores them afterwards.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // An unset variable is remembered as nullopt and handed back to SetEnvironment as
            // nullptr in TearDown.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        SetProgramFolder("");
        for (const auto& [name, value] : saved_) {
            testsupport::SetEnvironment(name, value ? value->c_str() : nullptr);
        }
    }
    static void Set(const char* name, const char* value) {
        testsupport::SetEnvironment(name, value);
    }

    static constexpr const char* kNames[] = {"TESSALOOM_HOME", "XDG_DATA_HOME", "HOME"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(ProgramFolderTest, ChosenInOrderOfPrecedence) {
    if (platform::NativePathStyle() == platform::PathStyle::Windows) {
        GTEST_SKIP() << "XDG_DATA_HOME and HOME are Linux's; Windows keeps it beside the program";
    }
    struct Case {
        const char* tessaloomHome;
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/srv/th", "/srv/xdg", "/srv/home", "/srv/th"},
        {"/srv/th/", nullptr, "/srv/home", "/srv/th"},
        {nullptr, "/srv/xdg", "/srv/home", "/srv/xdg/tessaloom"},
        {"", "/srv/xdg/", "/srv/home", "/srv/xdg/tessaloom"},
        {nullptr, "relative/xdg", "/srv/home", "/srv/home/.local/share/tessaloom"},
        {nullptr, nullptr, "/srv/home", "/srv/home/.local/share/tessaloom"},
        // Folder names are bytes, whatever their encoding.
        {"/srv/\xd6\xd0\xce\xc4", nullptr, "/srv/home", "/srv/\xd6\xd0\xce\xc4"},
    };
    // An unset or empty TESSALOOM_HOME falls through to XDG_DATA_HOME plus "tessaloom". A relative
    // XDG_DATA_HOME is skipped in favour of HOME/.local/share/tessaloom. Trailing slashes are
    // dropped from the result.
    for (const Case& c : cases) {
        Set("TESSALOOM_HOME", c.tessaloomHome);
        Set("XDG_DATA_HOME", c.xdgDataHome);
        Set("HOME", c.home);
        EXPECT_EQ(ProgramFolder(), c.expected) << c.expected;
    }
}

TEST_F(ProgramFolderTest, OverrideWinsUntilCleared) {
    Set("TESSALOOM_HOME", "/srv/th");
    SetProgramFolder("/srv/override/");
    // The override's trailing slash is removed as well, and the override wins over TESSALOOM_HOME.
    EXPECT_EQ(ProgramFolder(), "/srv/override");
    SetProgramFolder("");
    EXPECT_EQ(ProgramFolder(), "/srv/th");
}

}  // namespace
}  // namespace tessaloom
