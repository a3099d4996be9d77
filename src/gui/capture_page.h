// The capture page: the address box, the save path, the item list with its commands and run
// controls, the run's progress and the operation record. It owns the item list, the listing
// collector and the generation job; their threads reach the page only through queued calls.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/credentials.h"
#include "dialogs.h"
#include "item_list_view.h"
#include "listing/capture_mode.h"
#include "listing/item_list.h"
#include "listing/listing_run.h"
#include "package/generation_job.h"
#include "run_progress.h"
#include "support/activity_log.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace tessaloom {

class Prompter;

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
    // The summary of the last run (of the running one while it goes on); nothing before the
    // first run.
    void ShowSummary();
    // The items of the last run written without some pictures, with which and why.
    void ShowMissingPictures();
    // Writes them as a list file for another run; false when it cannot be written.
    bool ExportMissingPictures(const QString& path);
    const std::vector<MissingPicturesItem>& ItemsWithoutPictures() const { return missingItems_; }
    // Selects the list's rows of these items (GBK item numbers) and no other, and shows them.
    void SelectRows(const std::vector<std::string>& itemNumbers);
    void OpenPackageFolder();
    void CancelListing();

    // Whether threads of a run or a listing are still at work.
    bool WorkersBusy() const;
    // What leaving the program now would do to the work under way; empty when none is.
    QString WorkAtExit() const;
    // What the run waits for when it has not finished a row for a while (20 seconds unless
    // set); empty otherwise.
    QString WaitingText() const;
    void SetStallSeconds(int seconds) { stallSeconds_ = seconds; }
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
    QPointer<MissingPicturesWindow> LastMissingPictures() const { return lastMissing_; }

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
    QHBoxLayout* BuildListCommands();
    QVBoxLayout* BuildSideControls();
    QHBoxLayout* BuildProgressRow();
    void BuildMenu();
    void Message(const QString& text, const QString& title = {});
    void SetRunButtons(bool running);
    void UpdateCountLabel();
    void UpdateProgress();
    RunPhase Phase() const;
    RunCounts CurrentCounts() const;
    // Milliseconds the current run has worked (its pauses left out).
    qint64 WorkingMilliseconds() const;
    void OnRunFinished(const RunSummary& summary);
    void OnListingProgress(int pagesRead, int pageTotal);
    void OnListingEnded(int pagesRead, int pageTotal, bool stopped);
    // Row states from the run's threads, handed to the list on the window's thread.
    struct PendingStatus {
        std::string itemNumber;
        RowStatus status;
        int row = 0;
        qint64 at = 0;  // when the thread said so (milliseconds since the epoch)
    };
    void QueueStatus(PendingStatus pending);
    void FlushStatuses();

    std::shared_ptr<Prompter> prompter_;
    ItemList list_;
    std::unique_ptr<PageLog> log_;
    std::unique_ptr<PageEvents> events_;
    CaptureMode mode_ = CaptureMode::NoMode;
    std::string outputFolder_;
    std::string outputBaseName_;
    std::string lastPackagePath_;
    QElapsedTimer runClock_;    // since the current run started
    QElapsedTimer pauseClock_;  // since the current pause began
    qint64 pausedMs_ = 0;       // the run's earlier pauses
    QElapsedTimer rowClock_;    // since the run last finished a row (or started)
    // The rows being worked on: item number → row number and when its work began.
    std::unordered_map<std::string, std::pair<int, QDateTime>> working_;
    // The run's rows as it took them, for the items written without pictures.
    std::unordered_map<std::string, ItemRow> runRows_;
    std::vector<MissingPicturesItem> missingItems_;
    bool runStarted_ = false;  // a run was started in this window
    int stallSeconds_ = 20;
    std::optional<RunSummary> endedRun_;  // the last run, once it ended
    std::atomic<bool> progressPending_{false};
    std::mutex statusMutex_;
    std::vector<PendingStatus> pendingStatuses_;  // under statusMutex_
    bool statusFlushPending_ = false;             // under statusMutex_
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
    QLineEdit* filterBox_ = nullptr;
    QComboBox* stateFilter_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* generateButton_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* summaryButton_ = nullptr;
    QPushButton* openFolderButton_ = nullptr;
    QPushButton* missingButton_ = nullptr;
    QTimer* progressTimer_ = nullptr;
    QProgressBar* runProgress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QPlainTextEdit* logBox_ = nullptr;
    QMenu* listMenu_ = nullptr;
    QPointer<SummaryWindow> lastSummary_;
    QPointer<MissingPicturesWindow> lastMissing_;

    // Declared last: destroyed first, so that their threads end before the list, the log and
    // the widgets they report to.
    std::unique_ptr<ListingCollector> collector_;
    std::unique_ptr<GenerationJob> job_;
};

}  // namespace tessaloom
