// The main window: the header toolbar, the strip with the page's picture and explanation, and
// the pages "开始", "采集", "配置", "帮助". It owns the item list, the listing collector and the
// generation job; their threads reach the window only through queued calls.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/credentials.h"
#include "item_list_view.h"
#include "listing/capture_mode.h"
#include "listing/item_list.h"
#include "listing/listing_run.h"
#include "package/generation_job.h"
#include "support/activity_log.h"
#include "toolbar_button.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSystemTrayIcon;
class QTabWidget;
class QTextBrowser;

namespace tessaloom {

class AnimatedBadge;
class BannerToolbar;
class ItemListView;
class PageStrip;
class Prompter;
class SettingsPageWidget;
class SummaryWindow;

enum class Page { Start = 0, Capture = 1, Settings = 2, Help = 3 };

// The configuration endpoint's news page; empty when the endpoint is no web address.
QUrl NewsPageAddress();

// What the progress bar says: "完成 12 / 219 · 失败 1 · 剩余 206 · 约 2 分钟" (the time left
// only when secondsLeft is not negative; whole minutes, at least one).
QString RunProgressText(int done, int failed, int left, int total, int secondsLeft);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The prompter answers the window's questions; null: the real dialogs.
    explicit MainWindow(std::shared_ptr<Prompter> prompter = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up steps (see startup.h).
    CredentialList& Credentials() { return credentials_; }
    void SetSavePath(const QString& path);
    void LoadSettings(const std::string& iniPath);
    void BuildToolbar();
    void InstallTrayIcon(const QString& tip);
    void ShowStartPictures();
    void StartMemoryTrimTimer();
    void RestoreGeometry();

    void OnToolbarButton(ToolbarButton button);
    CaptureMode Mode() const { return mode_; }
    Page CurrentPage() const;
    QString StripExplanation() const;
    QString AddressLabel() const;

    // The capture page's commands.
    void AddToList();
    void ChangeSavePath();
    void DeleteSelected();
    void ClearList();
    void ImportList();
    void ImportListFile(const QString& path);
    void ExportList();
    void OpenItemInBrowser();
    void CopyItemAddress();
    void CopyItemName();
    void OpenAsSpreadsheet();
    void StartRun();
    void TogglePause();
    void StopRun();
    void ShowSummary();
    // Selects the list's rows of these items (GBK item numbers) and no other, and shows them.
    void SelectRows(const std::vector<std::string>& itemNumbers);
    void OpenPackageFolder();
    // The animated picture of the start page: the news page in the browser.
    void OpenNews();
    void CancelListing();

    // A box titled "提示" (or the given title) with an OK button.
    void ShowMessage(const QString& text, const QString& title = {}) { Message(text, title); }

    // The way out: the exit confirmation; on "确 定" ExitConfirmed is emitted.
    void RequestExit();
    // Whether threads of a run or a listing are still at work.
    bool WorkersBusy() const;
    // Stops what runs (no package) and waits at most `milliseconds` for the threads; true when
    // none is left.
    bool StopWorkersFor(int milliseconds);

    ItemList& List() { return list_; }
    GenerationJob& Job() { return *job_; }
    ListingCollector& Collector() { return *collector_; }
    QPointer<SummaryWindow> LastSummary() const { return lastSummary_; }
    std::string OutputFolder() const { return outputFolder_; }
    std::string OutputBaseName() const { return outputBaseName_; }
    // The save path as the file system takes it.
    std::string SavePathBytes() const;

signals:
    void ExitConfirmed();
    void RunEnded(int itemTotal, int successCount, int failureCount);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class WindowLog;
    class WindowEvents;

    QWidget* BuildStartPage();
    QWidget* BuildCapturePage();
    QWidget* BuildHelpPage();
    void BuildMenus();
    void SetStrip(ToolbarButton button);
    void Message(const QString& text, const QString& title = {});
    void SetRunButtons(bool running);
    void UpdateProgress();
    // Row states from the run's threads, handed to the list on the window's thread.
    void QueueStatus(const std::string& itemNumber, RowStatus status);
    void FlushStatuses();
    void OnRunFinished(const RunSummary& summary);
    void OnListingProgress(int pagesRead, int pageTotal);
    void OnListingEnded(int pagesRead, int pageTotal, bool stopped);
    void ApplySlider(int slider);
    void SaveGeometry();
    void ShowHelpAt(const QString& anchor);

    std::shared_ptr<Prompter> prompter_;
    ItemList list_;
    std::unique_ptr<WindowLog> log_;
    std::unique_ptr<WindowEvents> events_;
    CredentialList credentials_;
    CaptureMode mode_ = CaptureMode::NoMode;
    std::string outputFolder_;
    std::string outputBaseName_;
    std::string lastPackagePath_;
    QElapsedTimer runClock_;  // since the current run started
    std::atomic<bool> progressPending_{false};
    std::mutex statusMutex_;
    std::vector<std::pair<std::string, RowStatus>> pendingStatuses_;  // under statusMutex_
    bool statusFlushPending_ = false;                                 // under statusMutex_
    bool adding_ = false;
    bool listingRunning_ = false;
    int sliderValues_[3] = {0, 0, 0};

    BannerToolbar* toolbar_ = nullptr;
    PageStrip* stripPicture_ = nullptr;
    QLabel* stripText_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QTextBrowser* newsView_ = nullptr;
    AnimatedBadge* badge_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    QLineEdit* addressBox_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* stopListingButton_ = nullptr;
    QLineEdit* savePathBox_ = nullptr;
    ItemListView* listView_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* generateButton_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* summaryButton_ = nullptr;
    QPushButton* openFolderButton_ = nullptr;
    QProgressBar* runProgress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QPlainTextEdit* logBox_ = nullptr;
    SettingsPageWidget* settingsPage_ = nullptr;
    QTextBrowser* helpView_ = nullptr;
    QSlider* sliders_[3] = {nullptr, nullptr, nullptr};
    QMenu* listMenu_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QPointer<SummaryWindow> lastSummary_;

    // Declared last: destroyed first, so that their threads end before the list, the log and
    // the widgets they report to.
    std::unique_ptr<ListingCollector> collector_;
    std::unique_ptr<GenerationJob> job_;
};

}  // namespace tessaloom
