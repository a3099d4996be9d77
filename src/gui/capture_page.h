// The capture page: the address box, the save path, the item list with its commands and run
// controls, the run's progress and the operation record. It owns the item list, the listing
// collector and the generation job; their threads reach the page only through queued calls.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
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

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tessaloom {

class Prompter;
class SummaryWindow;

// What the progress bar says: "完成 12 / 219 · 失败 1 · 剩余 206 · 约 2 分钟" (the time left
// only when secondsLeft is not negative; whole minutes, at least one).
QString RunProgressText(int done, int failed, int left, int total, int secondsLeft);

class CapturePage : public QWidget {
    Q_OBJECT
public:
    // The job reads the settings page as it stands and the credentials loaded at start-up.
    CapturePage(std::shared_ptr<Prompter> prompter, const LiveSettings& settings,
                const CredentialList& credentials, QWidget* parent = nullptr);
    ~CapturePage() override;

    // The capture mode the toolbar chose, with its address caption; the box shows the mode's
    // prompt when the mode changes.
    void SetMode(CaptureMode mode, const QString& addressLabel);
    CaptureMode Mode() const { return mode_; }
    QString AddressLabel() const;
    void SetSavePath(const QString& path);
    // The save path as the file system takes it.
    std::string SavePathBytes() const;
    std::string OutputFolder() const { return outputFolder_; }
    std::string OutputBaseName() const { return outputBaseName_; }

    // The page's commands.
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
    void CancelListing();

    // Whether threads of a run or a listing are still at work.
    bool WorkersBusy() const;
    // Stops what runs (no package) and waits at most `milliseconds` for the threads; true when
    // none is left.
    bool StopWorkersFor(int milliseconds);
    // The list's column widths, kept with the window's size.
    QByteArray ListColumns() const;
    void RestoreListColumns(const QByteArray& state);

    // When a journal of an interrupted run waits beside the save path: says so in the
    // operation record and offers to go on with it (a run on that path takes it over).
    void OfferWaitingJournal();
    // Asked before a run starts: why it cannot (a message), or empty text.
    void SetRunCheck(std::function<QString()> check) { runCheck_ = std::move(check); }

    ItemList& List() { return list_; }
    ItemListView& View() const { return *listView_; }
    // The operation record.
    ActivityLog& Log();
    GenerationJob& Job() { return *job_; }
    ListingCollector& Collector() { return *collector_; }
    QPointer<SummaryWindow> LastSummary() const { return lastSummary_; }

signals:
    void RunEnded(int itemTotal, int successCount, int failureCount);
    // The summary's "点击查看为什么会失败！".
    void ExplainFailures();
    // The page wants to be seen (the failed rows were selected from the summary).
    void ShowRequested();
    // The save path's text changed (typed or chosen).
    void SavePathEdited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class PageLog;
    class PageEvents;

    void Build();
    void BuildAddressRows(QVBoxLayout* column);
    void BuildListPanel(QVBoxLayout* column);
    QVBoxLayout* BuildSideControls();
    QHBoxLayout* BuildProgressRow();
    void BuildMenu();
    void Message(const QString& text, const QString& title = {});
    void SetRunButtons(bool running);
    void UpdateProgress();
    void OnRunFinished(const RunSummary& summary);
    void OnListingProgress(int pagesRead, int pageTotal);
    void OnListingEnded(int pagesRead, int pageTotal, bool stopped);
    // Row states from the run's threads, handed to the list on the window's thread.
    void QueueStatus(const std::string& itemNumber, RowStatus status);
    void FlushStatuses();

    std::shared_ptr<Prompter> prompter_;
    ItemList list_;
    std::unique_ptr<PageLog> log_;
    std::unique_ptr<PageEvents> events_;
    CaptureMode mode_ = CaptureMode::NoMode;
    std::string outputFolder_;
    std::string outputBaseName_;
    std::string lastPackagePath_;
    QElapsedTimer runClock_;  // since the current run started
    std::atomic<bool> progressPending_{false};
    std::mutex statusMutex_;
    std::vector<std::pair<std::string, RowStatus>> pendingStatuses_;  // under statusMutex_
    bool statusFlushPending_ = false;                                 // under statusMutex_
    std::function<QString()> runCheck_;
    bool adding_ = false;
    bool listingRunning_ = false;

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
    QMenu* listMenu_ = nullptr;
    QPointer<SummaryWindow> lastSummary_;

    // Declared last: destroyed first, so that their threads end before the list, the log and
    // the widgets they report to.
    std::unique_ptr<ListingCollector> collector_;
    std::unique_ptr<GenerationJob> job_;
};

}  // namespace tessaloom
