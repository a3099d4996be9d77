/*
 * Builds four small windows in code with Qt layouts: a modal exit confirmation whose two buttons
 * map to accept and reject, a non-modal run summary that lists counts and failure causes and hands
 * its buttons on as signals, a non-modal table of items written without some pictures that only
 * asks for an export, and a frameless splash centred on the primary screen. The summary and
 * missing-pictures windows delete themselves when closed, which is why a holder keeps them through
 * QPointer, as the capture page does. Each window keeps its own copy of the data it was opened
 * with.
 */
#include "dialogs.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "artwork.h"
#include "gui_text.h"
#include "item_list_view.h"

namespace tessaloom {

ExitConfirmation::ExitConfirmation(QWidget* parent, const QString& work) : QDialog(parent) {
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
    // The note appears only when work is under way; word wrap with a minimum width lets a long
    // description grow downward instead of squeezing into a narrow column.
    if (!work.isEmpty()) {
        auto* note = new QLabel(work);
        note->setObjectName(QStringLiteral("exitWorkNote"));
        note->setWordWrap(true);
        note->setMinimumWidth(320);
        column->addWidget(note);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    confirm_ = new QPushButton(Ui("确 定"));
    cancel_ = new QPushButton(Ui("取 消"));
    // Cancel is the default button, so pressing Enter keeps the program running rather than
    // leaving it.
    cancel_->setDefault(true);
    buttons->addWidget(confirm_);
    buttons->addWidget(cancel_);
    column->addLayout(buttons);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The size is fixed at the layout's hint, grown to at least 300×130: a note enlarges the
    // dialog, but the user cannot resize it.
    setFixedSize(sizeHint().expandedTo(QSize(300, 130)));
}

SummaryWindow::SummaryWindow(const RunSummary& summary, const RunCounts& counts, RunPhase phase,
                             QWidget* parent)
    : QDialog(parent), summary_(summary), counts_(counts) {
    // Running and Paused both count as going; any other phase gets the completed title and no line
    // for the items left.
    const bool stopped = phase == RunPhase::Stopped;
    const bool going = phase == RunPhase::Running || phase == RunPhase::Paused;
    setWindowTitle(going ? Ui("正在复制") : stopped ? Ui("复制已停止！") : Ui("复制完成！"));
    setModal(false);
    // The window frees itself when closed, so a raw pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(going     ? Ui("复制进行中：")
                                 : stopped ? Ui("复制已停止：")
                                           : Ui("复制已经完成：")));
    // The progress bar's counts, line by line.
    const auto line = [&](const char* name, const char* caption, int value) {
        auto* label = new QLabel(Ui(caption) + QString::number(value));
        label->setObjectName(QString::fromLatin1(name));
        label->setIndent(16);
        column->addWidget(label);
    };
    line("summaryTotal", "下载总数： ", counts.total);
    line("summaryWritten", "成功下载： ", counts.written);
    // The line and its button appear only when some written items lack pictures; the button just
    // emits ShowMissingPictures, leaving it to the listener to open anything.
    if (counts.withoutPictures > 0) {
        line("summaryMissingPictures", "其中缺少图片： ", counts.withoutPictures);
        auto* show = new QPushButton(Ui("查看缺少图片的宝贝"));
        show->setObjectName(QStringLiteral("showMissingPicturesButton"));
        column->addWidget(show);
        connect(show, &QPushButton::clicked, this, &SummaryWindow::ShowMissingPictures);
    }
    line("summaryFailed", "下载失败： ", counts.failed);
    // A stopped run labels its left count as never processed and a running one as remaining; a
    // finished run shows neither.
    if (stopped) {
        line("summaryNotReached", "未处理： ", counts.left);
    } else if (going) {
        line("summaryLeft", "剩余： ", counts.left);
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
            // Each entry gives the group's item count and then the cause, e.g. a group holding 3
            // item numbers starts with "3 个："; the tooltip repeats the cause over every item
            // number, comma separated.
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
        // The numbers are gathered at click time from the stored copy of the summary; the window
        // never touches the list itself.
        connect(select, &QPushButton::clicked, this,
                [this] { emit SelectFailedRows(FailedItemNumbers()); });
    }
    why_ = new QPushButton(Ui("点击查看为什么会失败！"));
    // Shown whenever failureCount is non-zero, and that count also includes never-reached items,
    // so the button can appear when no failure group is listed.
    why_->setVisible(summary.failureCount != 0);
    column->addWidget(why_);
    auto* close = new QPushButton(Ui("关闭"));
    column->addWidget(close);
    connect(why_, &QPushButton::clicked, this, &SummaryWindow::ExplainFailures);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // A wider minimum when the cause list is present, so its wrapped lines have room.
    setMinimumWidth(summary.failures.empty() ? 240 : 420);
}

// Concatenates the groups in their stored order with no de-duplication, so an item listed under
// two causes comes back twice.
std::vector<std::string> SummaryWindow::FailedItemNumbers() const {
    std::vector<std::string> numbers;
    for (const FailureGroup& group : summary_.failures) {
        numbers.insert(numbers.end(), group.itemNumbers.begin(), group.itemNumbers.end());
    }
    return numbers;
}

MissingPicturesWindow::MissingPicturesWindow(std::vector<MissingPicturesItem> items,
                                             QWidget* parent)
    : QDialog(parent), items_(std::move(items)) {
    setObjectName(QStringLiteral("missingPicturesWindow"));
    setWindowTitle(Ui("缺少图片的宝贝"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(
        Ui("上次运行中以下 %1 个宝贝已写入数据包，但缺少部分图片：").arg(items_.size())));
    // One table row per item and three columns, sized up front; the loop below fills the cells by
    // index.
    auto* table = new QTableWidget(static_cast<int>(items_.size()), 3);
    table->setObjectName(QStringLiteral("missingPicturesTable"));
    table->setHorizontalHeaderLabels({Ui("ID"), Ui("名称"), Ui("缺少的图片及原因")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->setWordWrap(false);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const MissingPicturesItem& item = items_[i];
        const int r = static_cast<int>(i);
        // The same text goes into the cell and its tooltip, so a cut-off cell can be read whole by
        // hovering over it.
        const QString pictures = MissingPicturesText(item.pictures);
        table->setItem(r, 0, new QTableWidgetItem(FromGbk(item.row.id)));
        table->setItem(r, 1, new QTableWidgetItem(FromGbk(item.row.name)));
        auto* why = new QTableWidgetItem(pictures);
        why->setToolTip(pictures);
        table->setItem(r, 2, why);
    }
    table->horizontalHeader()->setStretchLastSection(true);
    // The ID column fits its contents, the name keeps 180 pixels and the last column stretches
    // over the rest.
    table->resizeColumnToContents(0);
    table->setColumnWidth(1, 180);
    column->addWidget(table, 1);
    auto* buttons = new QHBoxLayout;
    auto* exportButton = new QPushButton(Ui("导出列表"));
    exportButton->setObjectName(QStringLiteral("exportMissingPicturesButton"));
    exportButton->setToolTip(Ui("把这些宝贝存为宝贝列表文件，导入后可以再生成一次"));
    // Disabled for an empty list; a click only emits ExportRequested, and whoever listens writes
    // the file.
    exportButton->setEnabled(!items_.empty());
    auto* close = new QPushButton(Ui("关闭"));
    buttons->addStretch();
    buttons->addWidget(exportButton);
    buttons->addWidget(close);
    column->addLayout(buttons);
    connect(exportButton, &QPushButton::clicked, this, &MissingPicturesWindow::ExportRequested);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    resize(620, 320);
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
    // With no primary screen the splash is simply not moved; otherwise the widget's own centre is
    // placed on the centre of the screen's available area.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

// These accessors forward straight to the label and the bar; a value outside 0-100 leaves the bar
// unchanged, since QProgressBar ignores values out of its range.
void SplashWindow::SetStatus(const QString& text) { status_->setText(text); }
void SplashWindow::SetProgress(int value) { progress_->setValue(value); }
QString SplashWindow::Status() const { return status_->text(); }
int SplashWindow::Progress() const { return progress_->value(); }

}  // namespace tessaloom
