// tessaloom-responsiveness: how quickly the real window repaints while it works hardest: a run
// of 1,000 items (pictures on, 20 ms per request at the sandbox) and a shop's listing at the
// same time. Every 16 ms the item list asks for a repaint; the time until its paint event
// arrives is recorded, and so is the lateness of the timer itself. Prints the figures:
//   tessaloom-responsiveness [ITEMS]        (QT_QPA_PLATFORM=offscreen works)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/endpoints.h"
#include "app/program_folder.h"
#include "capture_page.h"
#include "dialogs.h"
#include "item_list_view.h"
#include "main_window.h"
#include "prompter.h"
#include "sandbox_server.h"
#include "startup.h"
#include "support/file_io.h"
#include "support/gbk_text.h"
#include "toolbar_button.h"
#include "tools/tool_window.h"
#include "translations.h"
#include "web/web_client.h"

namespace {

using namespace tessaloom;

// Times from a repaint asked for to the paint event that answers it.
class PaintProbe final : public QObject {
public:
    explicit PaintProbe(QWidget* target) : target_(target) { target_->installEventFilter(this); }
    void Ask() {
        if (asked_.isValid()) return;  // one question at a time
        asked_.start();
        target_->update();
    }
    std::vector<double> delays;  // milliseconds

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_ && event->type() == QEvent::Paint && asked_.isValid()) {
            delays.push_back(static_cast<double>(asked_.nsecsElapsed()) / 1e6);
            asked_.invalidate();
        }
        return false;
    }

private:
    QWidget* target_;
    QElapsedTimer asked_;
};

void Report(const char* what, std::vector<double> values) {
    if (values.empty()) {
        std::printf("%s: no samples\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    auto at = [&values](double share) {
        return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
    };
    std::printf("%s: %zu samples, median %.1f ms, 99th percentile %.1f ms, most %.1f ms\n", what,
                values.size(), at(0.5), at(0.99), values.back());
}

}  // namespace

int main(int argc, char** argv) {
    InitWebGlobal();
    QApplication app(argc, argv);
    InstallQtTranslations();
    const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    QDir().mkpath(home.path() + QStringLiteral("/options"));
    SetProgramFolder(QFile::encodeName(home.path()).toStdString());
    WriteFileAtomically(ProgramFolder() + "/options/options.ini",
                        Gbk("[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=1\r\n[SAVE]\r\n"
                            "type=5\r\n"));

    sandbox::SandboxOptions options;
    options.port = 0;
    options.latencyMs = 20;
    options.itemCount = items + 400;
    sandbox::SandboxServer server(options);
    if (!server.Start()) {
        std::fputs("tessaloom-responsiveness: the sandbox did not start\n", stderr);
        return 1;
    }
    tools::UseSandboxEndpoints(server);

    MainWindow window(std::make_shared<tools::QuietPrompter>());
    SplashWindow splash;
    if (!tools::OpenWindow(window, splash)) return 1;
    window.OnToolbarButton(ToolbarButton::Shop);
    CapturePage& capture = *window.findChild<CapturePage*>(QStringLiteral("capturePage"));
    auto* list = capture.findChild<ItemListView*>();
    if (list == nullptr) return 1;

    // The run's items straight from the catalogue; the listing reads a shop meanwhile.
    const auto& catalogue = server.Catalog().Items();
    for (int i = 0; i < items; ++i) {
        const auto& item = catalogue[static_cast<std::size_t>(i)];
        capture.List().AppendRow({item.title, item.price, "", item.id});
    }
    capture.SetSavePath(home.path() + QStringLiteral("/out/pkg.csv"));
    capture.StartRun();
    capture.findChild<QLineEdit*>(QStringLiteral("addressBox"))
        ->setText(QStringLiteral("http://%1:%2/")
                      .arg(QString::fromStdString(server.Catalog().Shops().front().host))
                      .arg(server.Port()));
    capture.AddToList();

    PaintProbe probe(list->viewport());
    std::vector<double> lateness;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        lateness.push_back(std::max(0.0, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 16));
        sinceTick.restart();
        probe.Ask();
    });
    ticks.start(16);
    QElapsedTimer wall;
    wall.start();
    while (capture.Job().Running() || capture.Collector().Busy()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(1);
        if (wall.elapsed() > 30 * 60 * 1000) break;  // a broken run ends the measurement
    }
    ticks.stop();
    std::printf("%d items and a listing in %.1f s, %zu rows left in the list\n", items,
                static_cast<double>(wall.elapsed()) / 1000, capture.List().RowCount());
    Report("repaint of the item list", probe.delays);
    Report("timer lateness", lateness);
    window.StopWorkersFor(5000);
    return 0;
}
