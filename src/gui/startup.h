// The start-up sequence, run once when the main window exists: splash, preset information,
// default save path, settings, toolbar, tray icon, then the window.
#pragma once

namespace tessaloom {

class MainWindow;
class SplashWindow;

struct StartupOptions {
    int splashHoldMs = 300;     // the splash stays this long at 100
    bool bindProcessor = true;  // bind the process to the first processor
    bool showWindow = true;
};

// True when the window is shown and the program runs; false after the failure message (no
// credential), when the program must end.
bool RunStartupSequence(MainWindow& window, SplashWindow& splash, const StartupOptions& options);

}  // namespace tessaloom
