// The small windows around the main window: the exit confirmation, the summary of a run and the
// splash shown while the program starts.
#pragma once

#include <QDialog>
#include <QWidget>
#include <string>
#include <vector>

#include "listing/item_list.h"
#include "package/missing_picture.h"
#include "package/run_interfaces.h"
#include "run_progress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessaloom {

// "退出程序？": "确 定" accepts, "取 消" rejects. Modal. `work` says what is going on and what
// leaving does to it; empty when nothing runs.
class ExitConfirmation : public QDialog {
    Q_OBJECT
public:
    explicit ExitConfirmation(QWidget* parent = nullptr, const QString& work = {});
    QPushButton* ConfirmButton() const { return confirm_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    QPushButton* confirm_;
    QPushButton* cancel_;
};

// "复制完成！" (or "复制已停止！", or while the run goes on "正在复制"): the counts of the
// current run, read when it opens, as the progress bar shows them, and its failures grouped by
// cause. Does not block the window.
class SummaryWindow : public QDialog {
    Q_OBJECT
public:
    SummaryWindow(const RunSummary& summary, const RunCounts& counts, RunPhase phase,
                  QWidget* parent = nullptr);
    int ItemTotal() const { return summary_.itemTotal; }
    int SuccessCount() const { return summary_.successCount; }
    // Failed and never reached, together.
    int FailureCount() const { return summary_.failureCount; }
    const RunCounts& Counts() const { return counts_; }
    QPushButton* WhyButton() const { return why_; }
    // The item numbers of every failed item (GBK), cause after cause.
    std::vector<std::string> FailedItemNumbers() const;

signals:
    void ExplainFailures();
    // The user asks to see the failed items in the list.
    void SelectFailedRows(const std::vector<std::string>& itemNumbers);
    // The user asks for the items written without some pictures.
    void ShowMissingPictures();

private:
    RunSummary summary_;
    RunCounts counts_;
    QPushButton* why_;
};

// An item written without some of its pictures: its list row (as the run took it) and which
// pictures it lacks, and why.
struct MissingPicturesItem {
    ItemRow row;
    std::vector<MissingPicture> pictures;
};

// "缺少图片的宝贝": the items of the last run written without some pictures, one line each
// (item number, name, the pictures and why), and "导出列表" for a list file of them that
// another run can take. Does not block the window.
class MissingPicturesWindow : public QDialog {
    Q_OBJECT
public:
    MissingPicturesWindow(std::vector<MissingPicturesItem> items, QWidget* parent = nullptr);
    const std::vector<MissingPicturesItem>& Items() const { return items_; }

signals:
    void ExportRequested();

private:
    std::vector<MissingPicturesItem> items_;
};

// The splash: picture, status line, progress 0-100.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);
    void SetStatus(const QString& text);
    void SetProgress(int value);
    QString Status() const;
    int Progress() const;

private:
    QLabel* status_;
    QProgressBar* progress_;
};

}  // namespace tessaloom
