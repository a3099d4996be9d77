// What the window tools (screenshots, responsiveness) share: a prompter that asks nothing and
// prints what the window would show, the endpoints all at one sandbox, and the window opened
// through its real start-up sequence at the size the README's pictures have.
#pragma once

#include <QString>
#include <QUrl>
#include <cstdio>
#include <memory>

#include "app/endpoints.h"
#include "dialogs.h"
#include "main_window.h"
#include "prompter.h"
#include "sandbox_server.h"
#include "startup.h"

namespace tessaloom::tools {

class QuietPrompter final : public Prompter {
public:
    void Message(QWidget*, const QString& title, const QString& text) override {
        std::printf("message: %s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
    }
    StopAnswer AskStop(QWidget*) override { return StopAnswer::Cancel; }
    ExistingPackageAnswer AskExistingPackage(QWidget*, const QString&) override {
        return ExistingPackageAnswer::Overwrite;
    }
    bool ConfirmExit(QWidget*, const QString&) override { return false; }
    bool ConfirmClearList(QWidget*, int) override { return false; }
    ImportAnswer AskImportMode(QWidget*, int) override { return ImportAnswer::Cancel; }
    bool AskResumeJournal(QWidget*, const QString&, int) override { return false; }
    QString ChooseSavePath(QWidget*, const QString&) override { return {}; }
    QString ChooseListFileToOpen(QWidget*) override { return {}; }
    QString ChooseListFileToSave(QWidget*) override { return {}; }
    bool OpenWithDesktop(const QUrl&) override { return false; }
};

inline void UseSandboxEndpoints(const sandbox::SandboxServer& server) {
    Endpoints endpoints = DefaultEndpoints();
    endpoints.configBase = server.BaseAddress();
    endpoints.gatewayHost = endpoints.proxyHost = endpoints.itemHost = endpoints.mallHost =
        server.HostPort();
    SetCurrentEndpoints(endpoints);
}

// The window after its start-up sequence (without binding the process to a processor),
// 760 × 625; false when the sequence ends the program.
inline bool OpenWindow(MainWindow& window, SplashWindow& splash) {
    StartupOptions startup;
    startup.bindProcessor = false;
    if (!RunStartupSequence(window, splash, startup)) return false;
    window.resize(760, 625);
    return true;
}

}  // namespace tessaloom::tools
