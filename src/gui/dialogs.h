// The small windows around the main window: the exit confirmation, the summary of a run and the
// splash shown while the program starts.
#pragma once

#include <QDialog>
#include <QWidget>
#include <string>
#include <vector>

#include "package/run_interfaces.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessaloom {

// "退出程序？": "确 定" accepts, "取 消" rejects. Modal.
class ExitConfirmation : public QDialog {
    Q_OBJECT
public:
    explicit ExitConfirmation(QWidget* parent = nullptr);
    QPushButton* ConfirmButton() const { return confirm_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    QPushButton* confirm_;
    QPushButton* cancel_;
};

// "复制完成！": the counters of the current run, read when it opens, and its failures grouped
// by cause. Does not block the window.
class SummaryWindow : public QDialog {
    Q_OBJECT
public:
    SummaryWindow(const RunSummary& summary, QWidget* parent = nullptr);
    int ItemTotal() const { return summary_.itemTotal; }
    int SuccessCount() const { return summary_.successCount; }
    int FailureCount() const { return summary_.failureCount; }
    QPushButton* WhyButton() const { return why_; }
    // The item numbers of every failed item (GBK), cause after cause.
    std::vector<std::string> FailedItemNumbers() const;

signals:
    void ExplainFailures();
    // The user asks to see the failed items in the list.
    void SelectFailedRows(const std::vector<std::string>& itemNumbers);

private:
    RunSummary summary_;
    QPushButton* why_;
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
