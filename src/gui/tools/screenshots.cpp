// tessaloom-screenshots: the four pages of the real window, against the sandbox, saved as PNG
// pictures for the README. Run it under an X server (scripts/screenshots.sh uses Xvfb).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <string>

#include "app/endpoints.h"
#include "app/program_folder.h"
#include "capture_page.h"
#include "dialogs.h"
#include "gui_text.h"
#include "kept_work.h"
#include "main_window.h"
#include "prompter.h"
#include "sandbox_server.h"
#include "startup.h"
#include "support/file_io.h"
#include "support/gbk_text.h"
#include "tools/tool_window.h"
#include "translations.h"
#include "web/web_client.h"

namespace {

using namespace tessaloom;

// Keeps the event loop turning for the whole interval, so layout, painting and the sandbox's
// replies are handled while the tool waits. The 5 ms sleep keeps the loop from spinning.
void Wait(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Tests the condition before each pass, so a condition already true returns at once without
// pumping. Returns false once the time is spent.
template <typename Done>
bool WaitUntil(Done done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Raises and activates the window, then waits 400 ms so it is drawn on top before the grab.
bool Shoot(QWidget& window, const QString& path) {
    window.raise();
    window.activateWindow();
    Wait(400);
    QPixmap picture;
    if (QScreen* screen = window.screen()) {
        // The grab of screen 0 is cut to the frame geometry, so the picture includes the title bar
        // and border.
        picture = screen->grabWindow(0).copy(window.frameGeometry());
    }
    // When there is no screen, or the screen grab gives a null or narrower-than-100-pixel picture,
    // the widget renders itself instead, without the frame.
    if (picture.isNull() || picture.width() < 100) picture = window.grab();
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "saved" : "could not save", path.toUtf8().constData());
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    InitWebGlobal();
    QApplication app(argc, argv);
    tessaloom::InstallQtTranslations();
    // Exits with 2 for a usage error; 1 is kept for a sandbox or window failure, or for any
    // picture that is missing.
    if (argc < 2) {
        std::fputs("usage: tessaloom-screenshots OUTPUT-FOLDER\n", stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Creating the options folder first lets options.ini be written into it just below.
    QDir().mkpath(out + QStringLiteral("/home/options"));
    SetProgramFolder(QFile::encodeName(out + QStringLiteral("/home")).toStdString());
    // The pictures show a window that starts afresh, whatever an earlier run of this tool left.
    std::remove(KeptWorkPath().c_str());
    // Description pictures on, failed ones downloaded again then removed, prices +10 %.
    WriteFileAtomically(ProgramFolder() + "/options/options.ini",
                        Gbk("[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=3\r\n[PR_INFO]\r\n"
                            "p_type=真\r\nprice=110\r\nprice_num=2\r\nn_type=假\r\nnum=100\r\n"
                            "[SAVE]\r\ntype=5\r\n"));

    sandbox::SandboxOptions options;
    // The address box below is built from server.Port(), not from a fixed number.
    options.port = 0;
    options.latencyMs = 20;
    sandbox::SandboxServer server(options);
    if (!server.Start()) {
        std::fputs("tessaloom-screenshots: the sandbox did not start\n", stderr);
        return 1;
    }
    tools::UseSandboxEndpoints(server);

    MainWindow window(std::make_shared<tools::QuietPrompter>());
    SplashWindow splash;
    if (!tools::OpenWindow(window, splash)) return 1;
    CapturePage& capture = *window.findChild<CapturePage*>(QStringLiteral("capturePage"));
    // Placed near the top-left corner, so the frame geometry used for cropping lies on the screen.
    window.move(20, 20);
    Wait(800);

    // Counts the pictures that could not be saved, plus a summary window that never appeared.
    int failures = 0;
    window.OnToolbarButton(ToolbarButton::StartPage);
    failures += !Shoot(window, out + QStringLiteral("/page-start.png"));

    window.OnToolbarButton(ToolbarButton::Shop);
    // An item the marketplace no longer has, first in the list: the run shows a failure.
    capture.List().AppendRow(
        {Gbk("已下架的宝贝"), "", server.BaseAddress() + "/item.htm?id=1", "1"});
    capture.findChild<QLineEdit*>(QStringLiteral("addressBox"))
        ->setText(QStringLiteral("http://shop1.localhost:%1/").arg(server.Port()));
    capture.AddToList();
    // The shop listing has to finish before the run starts. If the wait times out, the steps go on
    // regardless.
    WaitUntil([&] { return !capture.Collector().Busy(); }, 60000);
    Wait(300);
    capture.StartRun();
    // Waits until 40 items are finished, so the capture page is pictured partway through a run.
    WaitUntil([&] { return capture.Job().Progress().finished >= 40; }, 60000);
    failures += !Shoot(window, out + QStringLiteral("/page-capture.png"));
    // Stopped with a package of what is done: the summary opens with the failure.
    capture.TogglePause();
    // The answer is passed directly, so the quiet prompter, which would answer Cancel, is never
    // asked.
    capture.Job().StopRun(StopAnswer::Yes);
    // Waits until the stopped run has opened its summary window.
    WaitUntil([&] { return !capture.LastSummary().isNull(); }, 60000);
    if (SummaryWindow* summary = capture.LastSummary()) {
        // Centres the summary over the main window before it is pictured.
        summary->move(window.geometry().center() - summary->rect().center());
        failures += !Shoot(*summary, out + QStringLiteral("/run-summary.png"));
        summary->close();
    } else {
        ++failures;
    }

    window.OnToolbarButton(ToolbarButton::Settings);
    failures += !Shoot(window, out + QStringLiteral("/page-settings.png"));
    window.OnToolbarButton(ToolbarButton::Help);
    failures += !Shoot(window, out + QStringLiteral("/page-help.png"));
    // Gives the window's workers up to 5000 ms to stop before the process exits.
    window.StopWorkersFor(5000);
    return failures == 0 ? 0 : 1;
}
