// tessaloom: the desktop window.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/endpoints.h"
#include "artwork.h"
#include "dialogs.h"
#include "main_window.h"
#include "startup.h"
#include "web/web_client.h"

namespace {

const char kUsage[] =
    "usage: tessaloom [--home FOLDER] [--config-base URL] [--gateway-host HOST]\n"
    "                 [--proxy-host HOST] [--item-host HOST] [--mall-host HOST]\n"
    "                 [--timeout SECONDS]\n"
    "\n"
    "The desktop window. The options name the services it talks to (as tessaloom-cli takes\n"
    "them); --home moves the program folder (options, endpoint settings, default package).\n";

}  // namespace

int main(int argc, char** argv) {
    tessaloom::InitWebGlobal();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaloom"));
    QApplication::setApplicationVersion(QStringLiteral("3.20"));
    QApplication::setWindowIcon(tessaloom::ApplicationIcon());
    QApplication::setQuitOnLastWindowClosed(false);

    // QApplication has taken its own options out of argv.
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    tessaloom::Endpoints endpoints;
    std::string error;
    if (!tessaloom::ApplyEndpointOptions(args, endpoints, error) || !args.empty()) {
        if (error.empty()) error = "unknown argument '" + args.front() + "'";
        std::fprintf(stderr, "tessaloom: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    tessaloom::SetCurrentEndpoints(endpoints);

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
