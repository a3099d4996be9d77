// The main window: the header toolbar, the strip with the page's picture and explanation, and
// the pages "开始", "采集" (the capture page, its own widget), "配置", "帮助"; the tray icon and
// the window-wide events (closing, leaving, the colour sliders, the window's size).
#pragma once

#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <memory>
#include <string>

#include "app/credentials.h"
#include "listing/capture_mode.h"
#include "toolbar_button.h"

class QLabel;
class QMenu;
class QSlider;
class QSystemTrayIcon;
class QTabWidget;
class QTextBrowser;

namespace tessaloom {

class AnimatedBadge;
class BannerToolbar;
class CapturePage;
class PageStrip;
class Prompter;
class SettingsPageWidget;
class WindowKeeper;

enum class Page { Start = 0, Capture = 1, Settings = 2, Help = 3 };

// The configuration endpoint's news page; empty when the endpoint is no web address.
QUrl NewsPageAddress();

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The prompter answers the window's questions; null: the real dialogs.
    explicit MainWindow(std::shared_ptr<Prompter> prompter = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up steps (see startup.h).
    CredentialList& Credentials() { return credentials_; }
    void LoadSettings(const std::string& iniPath);
    void BuildToolbar();
    void InstallTrayIcon(const QString& tip);
    void ShowStartPictures();
    void StartMemoryTrimTimer();
    void RestoreGeometry();
    // The list, its states, the save path and the settings as the window last had them.
    void RestoreWork();
    // A journal of an interrupted run beside the save path: said, and offered to go on with.
    void OfferWaitingJournal();

    void OnToolbarButton(ToolbarButton button);
    CaptureMode Mode() const;
    Page CurrentPage() const;
    QString StripExplanation() const;
    QString AddressLabel() const;

    // The animated picture of the start page: the news page in the browser.
    void OpenNews();

    // A box titled "提示" (or the given title) with an OK button.
    void ShowMessage(const QString& text, const QString& title = {}) { Message(text, title); }

    // The way out: the exit confirmation; on "确 定" ExitConfirmed is emitted.
    void RequestExit();
    // Whether threads of a run or a listing are still at work.
    bool WorkersBusy() const;
    // Stops what runs (no package) and waits at most `milliseconds` for the threads; true when
    // none is left.
    bool StopWorkersFor(int milliseconds);

    // The save path of the capture page (start-up sets the default).
    void SetSavePath(const QString& path);

signals:
    void ExitConfirmed();
    void RunEnded(int itemTotal, int successCount, int failureCount);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* BuildStartPage();
    QWidget* BuildHelpPage();
    void BuildMenus();
    void SetStrip(ToolbarButton button);
    void Message(const QString& text, const QString& title = {});
    // The capture page in front, under the current mode's button.
    void ShowCapturePage();
    void ApplySlider(int slider);
    void SaveGeometry();
    void ShowHelpAt(const QString& anchor);

    std::shared_ptr<Prompter> prompter_;
    CredentialList credentials_;
    int sliderValues_[3] = {0, 0, 0};

    BannerToolbar* toolbar_ = nullptr;
    PageStrip* stripPicture_ = nullptr;
    QLabel* stripText_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QTextBrowser* newsView_ = nullptr;
    AnimatedBadge* badge_ = nullptr;
    SettingsPageWidget* settingsPage_ = nullptr;
    CapturePage* capture_ = nullptr;
    WindowKeeper* keeper_ = nullptr;
    QTextBrowser* helpView_ = nullptr;
    QSlider* sliders_[3] = {nullptr, nullptr, nullptr};
    QMenu* trayMenu_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace tessaloom
