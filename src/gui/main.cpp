// tessaloom: the desktop window.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QMessageBox>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/endpoints.h"
#include "artwork.h"
#include "cmdline/command_line.h"
#include "dialogs.h"
#include "main_window.h"
#include "platform/platform.h"
#include "startup.h"
#include "translations.h"
#include "web/web_client.h"

namespace {

// Parses the window's options; -1 to go on, otherwise the exit code. Qt's own options (such
// as -platform) are let through when `allowQtOptions`, before QApplication has taken them.
int ParseArguments(const std::vector<std::string>& args, tessaloom::EndpointOverrides& overrides,
                   bool allowQtOptions) {
    CLI::App app(
        "The desktop window. The options name the services it talks to (as tessaloom-cli takes "
        "them); --home moves the program folder (options, endpoint settings, default package).",
        "tessaloom");
    tessaloom::cmdline::SetUpProgram(app);
    tessaloom::cmdline::AddEndpointOptions(app, overrides);
    app.allow_extras(allowQtOptions);
    return tessaloom::cmdline::Parse(app, args);
}

// The arguments after the program's name that are still in `argv`, in UTF-8. QApplication takes
// its own options out of argv by moving the pointers of the others down, so each one left is
// found among `given` (argv as the program received it) and read from `utf8`, the same command
// line as Windows hands it over in UTF-16 (argv there is in the ANSI code page, which cannot
// hold every folder name).
std::vector<std::string> ArgumentsLeft(int argc, char** argv, const std::vector<char*>& given,
                                       const std::vector<std::string>& utf8) {
    std::vector<std::string> left;
    for (int i = 1; i < argc; ++i) {
        std::size_t at = 0;
        while (at < given.size() && given[at] != argv[i]) ++at;
        left.push_back(at < given.size() && given.size() == utf8.size() ? utf8[at] : argv[i]);
    }
    return left;
}

}  // namespace

int main(int argc, char** argv) {
    // --help and --version need no display, so they are answered before Qt starts.
    const std::vector<char*> given(argv, argv + argc);
    const std::vector<std::string> utf8 = tessaloom::platform::Utf8Arguments(argc, argv);
    tessaloom::EndpointOverrides overrides;
    if (const int code = ParseArguments(ArgumentsLeft(argc, argv, given, utf8), overrides, true);
        code >= 0) {
        return code;
    }
    tessaloom::InitWebGlobal();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaloom"));
    QApplication::setApplicationVersion(QString::fromLatin1(tessaloom::cmdline::ProgramVersion()));

    // QApplication has taken its own options out of argv: what is left must be ours. A
    // mistyped option ends the program here, before anything is painted.
    overrides = {};
    if (const int code = ParseArguments(ArgumentsLeft(argc, argv, given, utf8), overrides, false);
        code >= 0) {
        return code;
    }
    QApplication::setWindowIcon(tessaloom::ApplicationIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    tessaloom::InstallQtTranslations();
    std::string error;
    if (!tessaloom::cmdline::ApplyEndpointOptions(overrides, error)) {
        std::fprintf(stderr, "tessaloom: %s\n", error.c_str());
        return tessaloom::cmdline::kExitUsage;
    }

    tessaloom::MainWindow window;
    tessaloom::SplashWindow splash;
    QObject::connect(&window, &tessaloom::MainWindow::ExitConfirmed, &app, &QApplication::quit);
    if (!tessaloom::RunStartupSequence(window, splash, {})) return 1;
    const int code = QApplication::exec();
    window.hide();
    // Threads still inside a request are not waited for: everything they write is written
    // whole or not at all.
    if (!window.StopWorkersFor(2000)) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
