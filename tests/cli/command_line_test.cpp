// The command lines of the three programs: the shared parser in-process, the programs
// themselves as the user starts them.
#include "cmdline/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/program_folder.h"
#include "commands.h"
#include "support/file_io.h"

namespace tessaloom {
namespace {

namespace fs = std::filesystem;

// code stays -1 when Parse lets the program go on, or in Run when the program did not exit
// normally. Otherwise it is the exit code.
struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

// Parses args with a parser holding --list, --flag and the endpoint options.
Outcome ParseWith(const std::vector<std::string>& args, std::string* list = nullptr,
                  EndpointOverrides* overrides = nullptr) {
    // The parser is named "prog", so every message below starts with "prog: ".
    CLI::App app("A test program.", "prog");
    cmdline::SetUpProgram(app);
    std::string listValue;
    EndpointOverrides endpointValues;
    app.add_option("--list", listValue);
    app.add_flag("--flag");
    // The endpoint values are copied out only when the caller passes a pointer.
    cmdline::AddEndpointOptions(app, endpointValues);
    Outcome outcome;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both streams are captured, so the tests can check which stream help, version and errors go
    // to.
    outcome.code = cmdline::Parse(app, args);
    outcome.out = ::testing::internal::GetCapturedStdout();
    outcome.err = ::testing::internal::GetCapturedStderr();
    if (list) *list = listValue;
    if (overrides) *overrides = endpointValues;
    return outcome;
}

TEST(CommandLine, BothFormsAndTheLaterOccurrenceWins) {
    std::string list;
    EndpointOverrides overrides;
    const Outcome outcome =
        ParseWith({"--list", "a.txt", "--gateway-host", "127.0.0.1:8080",
                   "--proxy-host=127.0.0.1:8081", "--timeout=7", "--list=b.txt", "--", "ignored"},
                  &list, &overrides);
    // "--" ends the options; what follows it is not ours, so the parse is refused.
    EXPECT_EQ(outcome.code, 2);

    // Without "--" the parse succeeds and returns -1. --list is given twice, once in each form,
    // and the later "b.txt" wins.
    ASSERT_EQ(ParseWith({"--list", "a.txt", "--gateway-host", "127.0.0.1:8080",
                         "--proxy-host=127.0.0.1:8081", "--timeout=7", "--list=b.txt"},
                        &list, &overrides)
                  .code,
              -1);
    EXPECT_EQ(list, "b.txt");
    EXPECT_EQ(overrides.gatewayHost, "127.0.0.1:8080");
    EXPECT_EQ(overrides.proxyHost, "127.0.0.1:8081");
    EXPECT_EQ(overrides.timeout, "7");
    // Options that were not given stay empty optionals, which is distinct from a given empty
    // value.
    EXPECT_FALSE(overrides.itemHost.has_value());
    EXPECT_FALSE(overrides.configBase.has_value());
}

TEST(CommandLine, HelpAndVersionOnStandardOutput) {
    Outcome help = ParseWith({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("A test program."), std::string::npos);
    EXPECT_NE(help.out.find("--gateway-host"), std::string::npos);
    EXPECT_NE(help.out.find("TESSALOOM_HOME"), std::string::npos);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(ParseWith({"-h"}).code, 0);

    Outcome version = ParseWith({"--version"});
    EXPECT_EQ(version.code, 0);
    // Version prints exactly "prog <version>" and a newline on standard output.
    EXPECT_EQ(version.out, std::string("prog ") + cmdline::ProgramVersion() + "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_STRNE(cmdline::ProgramVersion(), "");
}

TEST(CommandLine, ErrorsOnStandardErrorWithASuggestion) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The "--gateway-host" case shows that "--timeout" is refused as a host value rather than
    // taken as one. The "--timeout=0" case shows that the first bad value fails the parse even
    // though a valid one follows.
    const Case cases[] = {
        {{"--lsit", "a.txt"}, "prog: unknown option '--lsit'; did you mean '--list'?\n"},
        {{"--gatway-host=h"},
         "prog: unknown option '--gatway-host'; did you mean '--gateway-host'?\n"},
        {{"--completely-else"}, "prog: unknown option '--completely-else'\n"},
        {{"stray"}, "prog: The following argument was not expected: stray\n"},
        {{"--timeout"}, "prog: --timeout: 1 required SECONDS missing\n"},
        {{"--gateway-host", "--timeout", "5"},
         "prog: --gateway-host: needs host, host:port or https://host:port, not '--timeout'\n"},
        {{"--timeout=0", "--timeout=5"},
         "prog: --timeout: needs a whole number of seconds from 1 to 86400, not '0'\n"},
        {{"--home"}, "prog: --home: 1 required FOLDER missing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Outcome outcome = ParseWith(c.args);
        EXPECT_EQ(outcome.code, 2);
        EXPECT_EQ(outcome.out, "");
        // Every error leaves standard output empty and ends with the pointer to --help.
        EXPECT_EQ(outcome.err, c.message + "Run 'prog --help' for the options.\n");
    }
}

// Sets an environment variable for one test, and puts the old value back.
class ScopedEnvironment {
public:
    // The old value is copied before setenv, because setenv may change the storage that getenv's
    // pointer refers to.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    // An optional old value tells "was unset" apart from "was empty": the first is unset again,
    // the second is restored.
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Copying is deleted so the variable is restored only once.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the caller's pointer is kept, so the name must outlive the object, as the string
    // literals used here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(CommandLine, HomeFromTheEnvironmentUnlessGiven) {
    ScopedEnvironment home("TESSALOOM_HOME", "/srv/from-environment");
    EndpointOverrides overrides;
    // With no --home, the value comes from TESSALOOM_HOME. A given --home wins over the
    // environment.
    ASSERT_EQ(ParseWith({}, nullptr, &overrides).code, -1);
    EXPECT_EQ(overrides.home, "/srv/from-environment");
    ASSERT_EQ(ParseWith({"--home", "/srv/given"}, nullptr, &overrides).code, -1);
    EXPECT_EQ(overrides.home, "/srv/given");
}

TEST(CommandLine, SuggestionsAreNearOnly) {
    CLI::App app("", "prog");
    app.add_subcommand("generate");
    app.add_subcommand("collect");
    app.add_option("--remaining");
    // Close misspellings of subcommands and options are suggested. "xyz" and "--out" have no near
    // match and give "".
    EXPECT_EQ(cmdline::Suggestion(app, "generat"), "generate");
    EXPECT_EQ(cmdline::Suggestion(app, "colect"), "collect");
    EXPECT_EQ(cmdline::Suggestion(app, "xyz"), "");
    EXPECT_EQ(cmdline::Suggestion(app, "--remainig"), "--remaining");
    EXPECT_EQ(cmdline::Suggestion(app, "--out"), "");
}

// The programs as started from a shell: exit code, standard output and standard error.
class ProgramsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is unique per process and test, and is cleared first so each test starts
        // empty.
        folder_ = fs::temp_directory_path() /
                  ("tessaloom-programs-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The environment text goes in front of the program path, so a prefix such as "env -u DISPLAY"
    // applies to the program. Standard input comes from /dev/null so the program cannot wait for
    // input. Output and errors go to files that are read back.
    Outcome Run(const std::string& program, const std::string& arguments,
                const std::string& environment = "") const {
        const std::string out = (folder_ / "out").string();
        const std::string err = (folder_ / "err").string();
        const std::string command = environment + " " + TESSALOOM_BINARY_DIR + "/" + program + " " +
                                    arguments + " </dev/null >" + out + " 2>" + err;
        Outcome outcome;
        const int status = std::system(command.c_str());
        outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ReadWholeFile(out, outcome.out);
        ReadWholeFile(err, outcome.err);
        return outcome;
    }

    fs::path folder_;
};

TEST_F(ProgramsTest, TheCommandLineProgram) {
    const std::string cli = "src/cli/tessaloom-cli";
    Outcome outcome = Run(cli, "--help");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_NE(outcome.out.find("generate"), std::string::npos);
    EXPECT_NE(outcome.out.find("collect"), std::string::npos);
    outcome = Run(cli, "generate --help");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_NE(outcome.out.find("--remaining"), std::string::npos);
    EXPECT_EQ(outcome.err, "");
    outcome = Run(cli, "--version");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, std::string("tessaloom-cli ") + cmdline::ProgramVersion() + "\n");
    // With no subcommand the program exits 2 and prints nothing on standard output.
    outcome = Run(cli, "");
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.out, "");
    outcome = Run(cli, "colect --mode shop");
    EXPECT_EQ(outcome.code, 2);
    EXPECT_NE(outcome.err.find("did you mean 'collect'?"), std::string::npos) << outcome.err;
    outcome = Run(cli, "collect --mode bogus --address http://a/ --out x.txt");
    EXPECT_EQ(outcome.code, 2);
    // Errors of a subcommand are prefixed with both the program and the subcommand name.
    EXPECT_NE(outcome.err.find("tessaloom-cli collect: --mode"), std::string::npos) << outcome.err;
}

TEST_F(ProgramsTest, TheSandbox) {
    const std::string sandbox = "src/sandbox/tessaloom-sandbox";
    Outcome outcome = Run(sandbox, "--help");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_NE(outcome.out.find("--garbage-share"), std::string::npos);
    outcome = Run(sandbox, "--version");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, std::string("tessaloom-sandbox ") + cmdline::ProgramVersion() + "\n");
    // --credential may repeat, in either form, and is listed in the order given.
    outcome = Run(sandbox, "--list-credentials --credential k1:s1 --credential=k99:s2");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, "k1:s1\nk99:s2\n");
    outcome = Run(sandbox, "--list-items --items 3 --seed 5");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 3);
    for (const char* bad :
         {"--port 70000", "--error-share 1.5", "--credential nocolon", "--credential :s",
          "--failing=", "--items=-1", "--hang-limit 601", "--prot 1"}) {
        // Each bad value exits 2 with empty standard output, and standard error starts with the
        // program name.
        outcome = Run(sandbox, std::string("--list-credentials ") + bad);
        EXPECT_EQ(outcome.code, 2) << bad;
        EXPECT_EQ(outcome.out, "") << bad;
        EXPECT_EQ(outcome.err.rfind("tessaloom-sandbox: ", 0), 0u) << bad << outcome.err;
    }
    // outcome is left from the last case, "--prot 1", whose suggestion is checked here.
    EXPECT_NE(outcome.err.find("did you mean '--port'?"), std::string::npos) << outcome.err;
}

#ifdef TESSALOOM_WINDOW
TEST_F(ProgramsTest, TheWindowAnswersHelpAndVersionWithoutADisplay) {
    const std::string window = "src/gui/tessaloom";
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
    // The display variables are removed, so help and version must be answered before any window is
    // opened.
    Outcome outcome = Run(window, "--help", noDisplay);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_NE(outcome.out.find("--config-base"), std::string::npos);
    outcome = Run(window, "--version", noDisplay);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, std::string("tessaloom ") + cmdline::ProgramVersion() + "\n");
    // Qt's own options are let through to Qt; a mistyped option of ours is not.
    outcome = Run(window, "-platform offscreen --gatway-host h", "env QT_QPA_PLATFORM=offscreen");
    EXPECT_EQ(outcome.code, 2);
    EXPECT_NE(outcome.err.find("did you mean '--gateway-host'?"), std::string::npos) << outcome.err;
}
#endif

}  // namespace
}  // namespace tessaloom
