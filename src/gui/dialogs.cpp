#include "dialogs.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "artwork.h"
#include "gui_text.h"

namespace tessaloom {

ExitConfirmation::ExitConfirmation(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Ui("退出程序？"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel;
    picture->setPixmap(ExitPicture());
    row->addWidget(picture);
    auto* text = new QLabel(Ui("你是否确定退出程序！"));
    row->addWidget(text, 1);
    column->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    confirm_ = new QPushButton(Ui("确 定"));
    cancel_ = new QPushButton(Ui("取 消"));
    cancel_->setDefault(true);
    buttons->addWidget(confirm_);
    buttons->addWidget(cancel_);
    column->addLayout(buttons);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(sizeHint().expandedTo(QSize(300, 130)));
}

SummaryWindow::SummaryWindow(const RunSummary& summary, QWidget* parent)
    : QDialog(parent), summary_(summary) {
    setWindowTitle(Ui("复制完成！"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(Ui("复制已经完成：")));
    const auto line = [&](const char* caption, int value) {
        auto* label = new QLabel(Ui(caption) + QString::number(value));
        label->setIndent(16);
        column->addWidget(label);
    };
    line("下载总数： ", summary.itemTotal);
    line("成功下载： ", summary.successCount);
    line("下载失败： ", summary.failureCount);
    // A stopped run counts the items it never reached among the failures: say how many.
    if (summary.failureCount > summary.FailedItems()) {
        line("其中未处理： ", summary.failureCount - summary.FailedItems());
    }
    if (summary.itemsWithMissingPictures > 0) {
        line("缺少图片： ", summary.itemsWithMissingPictures);
    }
    if (!summary.failures.empty()) {
        // One line per cause, in the order the causes first appeared; the tooltip names the
        // items.
        column->addWidget(new QLabel(Ui("失败原因：")));
        auto* causes = new QListWidget;
        causes->setObjectName(QStringLiteral("failureCauses"));
        for (const FailureGroup& group : summary.failures) {
            QStringList numbers;
            for (const std::string& number : group.itemNumbers) numbers << FromGbk(number);
            auto* item = new QListWidgetItem(Ui("%1 个：").arg(group.itemNumbers.size()) +
                                             FromGbk(group.cause));
            item->setToolTip(FromGbk(group.cause) + QLatin1Char('\n') +
                             numbers.join(QStringLiteral(", ")));
            causes->addItem(item);
        }
        causes->setWordWrap(true);
        causes->setMaximumHeight(120);
        column->addWidget(causes);
        auto* select = new QPushButton(Ui("在列表中选中失败的宝贝"));
        select->setObjectName(QStringLiteral("selectFailedButton"));
        column->addWidget(select);
        connect(select, &QPushButton::clicked, this,
                [this] { emit SelectFailedRows(FailedItemNumbers()); });
    }
    why_ = new QPushButton(Ui("点击查看为什么会失败！"));
    why_->setVisible(summary.failureCount != 0);
    column->addWidget(why_);
    auto* close = new QPushButton(Ui("关闭"));
    column->addWidget(close);
    connect(why_, &QPushButton::clicked, this, &SummaryWindow::ExplainFailures);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    setMinimumWidth(summary.failures.empty() ? 240 : 420);
}

std::vector<std::string> SummaryWindow::FailedItemNumbers() const {
    std::vector<std::string> numbers;
    for (const FailureGroup& group : summary_.failures) {
        numbers.insert(numbers.end(), group.itemNumbers.begin(), group.itemNumbers.end());
    }
    return numbers;
}

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setFixedSize(460, 334);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* picture = new QLabel;
    picture->setPixmap(SplashPicture());
    picture->setFixedSize(460, 280);
    column->addWidget(picture);
    status_ = new QLabel;
    status_->setContentsMargins(10, 4, 10, 4);
    column->addWidget(status_, 1);
    progress_ = new QProgressBar;
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(14);
    column->addWidget(progress_);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void SplashWindow::SetStatus(const QString& text) { status_->setText(text); }
void SplashWindow::SetProgress(int value) { progress_->setValue(value); }
QString SplashWindow::Status() const { return status_->text(); }
int SplashWindow::Progress() const { return progress_->value(); }

}  // namespace tessaloom
