/*
 * Builds and runs the capture page: an address row that adds one item or starts reading a listing,
 * a save-path row, the item list with its filters and row commands, the run controls, a progress
 * bar and an operation record. Worker threads of the ListingCollector and the GenerationJob report
 * through PageLog, PageEvents and the collector's listeners, each of which queues a call onto the
 * window's thread. Item states pile up in pendingStatuses_ under statusMutex_ and are applied in
 * batches by FlushStatuses. StartRun takes a snapshot of the run's rows and resets the clocks;
 * FlushStatuses, UpdateProgress and OnRunFinished then keep the view and the counts in step until
 * the run ends. Commands that change the list refuse while a job runs, and the destructor ends the
 * threads before the widgets they report to.
 */
#include "capture_page.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_set>

#include "app/program_folder.h"
#include "app/save_path.h"
#include "app/time_text.h"
#include "dialogs.h"
#include "gui_text.h"
#include "listing/add_to_list.h"
#include "listing/list_commands.h"
#include "listing/list_file.h"
#include "listing/spreadsheet_file.h"
#include "package/run_journal.h"
#include "prompter.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {

// The operation record as the core sees it. Lines come from any thread; each is handed to the
// window's thread, where the box takes it.
class CapturePage::PageLog final : public ActivityLog {
public:
    // The box is not owned here; it belongs to the page's widget tree.
    explicit PageLog(QPlainTextEdit* box) : box_(box) {}
    // Trailing CR and LF are stripped because appendPlainText starts a block of its own, so
    // "abc\r\n" becomes "abc".
    void Append(std::string_view line) override {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        // The core writes GBK bytes; the QString is built on the calling thread so that only
        // finished text crosses threads.
        QString text = FromGbk(line);
        // Titles come from the network: keep control characters out of the box.
        for (QChar& ch : text) {
            // Every code below 0x20 except the tab becomes '?', so a title holding "\x07" shows as
            // "?".
            if (ch.unicode() < 0x20 && ch != QLatin1Char('\t')) ch = QLatin1Char('?');
        }
        // A call queued for a box that is gone is dropped by Qt.
        QPlainTextEdit* box = box_;
        QMetaObject::invokeMethod(
            box, [box, text] { box->appendPlainText(text); }, Qt::QueuedConnection);
    }

private:
    // Target box for every line, set once at construction.
    QPlainTextEdit* box_;
};

// The run's notices, handed to the window's thread; the workers never wait for the window.
class CapturePage::PageEvents final : public RunEvents {
public:
    // The page is not owned; it creates this object and outlives it.
    explicit PageEvents(CapturePage* page) : page_(page) {}
    // The job ends its workers before the page goes; a call still queued then is dropped.
    void RunFinished(const RunSummary& summary) override {
        // The summary is copied into the lambda, so the worker's object may be gone before the
        // window runs the call.
        CapturePage* page = page_;
        QMetaObject::invokeMethod(
            page, [page, summary] { page->OnRunFinished(summary); }, Qt::QueuedConnection);
    }
    // The GBK text is converted on the worker's thread, so the queued call carries a QString.
    void ShowMessage(const std::string& text) override {
        CapturePage* page = page_;
        const QString message = FromGbk(text);
        QMetaObject::invokeMethod(
            page, [page, message] { page->Message(message); }, Qt::QueuedConnection);
    }
    // The call to UpdateProgress is queued only when progressPending_ was false. UpdateProgress
    // clears the flag first, so ten rows finishing before the window runs produce one update, not
    // ten.
    void RowFinished() override {
        if (page_->progressPending_.exchange(true)) return;
        CapturePage* page = page_;
        QMetaObject::invokeMethod(
            page, [page] { page->UpdateProgress(); }, Qt::QueuedConnection);
    }
    // The start is stamped with the current time; WaitingText later uses these stamps to find the
    // row that has been worked on longest.
    void ItemStarted(int row, const std::string& itemNumber) override {
        page_->QueueStatus(
            {itemNumber, {RowState::Running, {}, 0, {}}, row, QDateTime::currentMSecsSinceEpoch()});
    }
    // The failure's cause text travels with the state so that the list can show why the row
    // failed.
    void ItemFailed(const ItemFailure& failure) override {
        page_->QueueStatus({failure.itemNumber,
                            {RowState::Failed, failure.cause.text, 0, {}},
                            failure.row,
                            QDateTime::currentMSecsSinceEpoch()});
    }
    // Rows whose results came from the journal of an interrupted run are shown as TakenOver; the
    // missing-picture count and details go along for FlushStatuses.
    void ItemWritten(const WrittenItem& item) override {
        const RowState state = item.fromJournal ? RowState::TakenOver : RowState::Done;
        page_->QueueStatus({item.itemNumber,
                            {state, {}, item.missingPictures, item.missing},
                            item.row,
                            QDateTime::currentMSecsSinceEpoch()});
    }

private:
    // The page that receives every notice; it is not owned.
    CapturePage* page_;
};

namespace {

// The same three prompts PromptText gives; eventFilter checks all of them, so a prompt left over
// from any mode is cleared by a click.
const char* const kPromptTexts[] = {"请输入宝贝地址", "请输入列表地址", "请输入店铺地址"};

// Gives the mode's prompt for the address box, and an empty string for NoMode.
QString PromptText(CaptureMode mode) {
    switch (mode) {
        case CaptureMode::SingleItem:
            return Ui("请输入宝贝地址");
        case CaptureMode::CategoryList:
            return Ui("请输入列表地址");
        case CaptureMode::Shop:
            return Ui("请输入店铺地址");
        case CaptureMode::NoMode:
            break;
    }
    return {};
}

// Captions pass through Ui; the fixed size keeps the rows of buttons aligned.
QPushButton* Button(const char* caption, int width, int height) {
    auto* button = new QPushButton(Ui(caption));
    button->setFixedSize(width, height);
    return button;
}

// A sunken line that separates groups of controls.
QFrame* Rule(QFrame::Shape shape) {
    auto* rule = new QFrame;
    rule->setFrameShape(shape);
    rule->setFrameShadow(QFrame::Sunken);
    return rule;
}

}  // namespace

// The order matters: Build creates logBox_ before PageLog takes it; log_ and events_ exist before
// collector_ and job_, which keep references to them; and SetRunButtons runs last because it needs
// the buttons.
CapturePage::CapturePage(std::shared_ptr<Prompter> prompter, const LiveSettings& settings,
                         const CredentialList& credentials, QWidget* parent)
    : QWidget(parent), prompter_(std::move(prompter)) {
    setObjectName(QStringLiteral("capturePage"));
    Build();
    log_ = std::make_unique<PageLog>(logBox_);
    events_ = std::make_unique<PageEvents>(this);
    collector_ = std::make_unique<ListingCollector>(list_, *log_);
    // The collector ends its threads before the page goes (it is destroyed first).
    collector_->SetProgressListener([this](int pagesRead, int pageTotal) {
        // The listener runs on the collector's thread; the counts are copied into a call queued on
        // the window's thread.
        QMetaObject::invokeMethod(
            this, [this, pagesRead, pageTotal] { OnListingProgress(pagesRead, pageTotal); },
            Qt::QueuedConnection);
    });
    // The end notice is also handed over by value, including whether the user stopped the reading.
    collector_->SetEndListener([this](int pagesRead, int pageTotal, bool stopped) {
        QMetaObject::invokeMethod(
            this,
            [this, pagesRead, pageTotal, stopped] {
                OnListingEnded(pagesRead, pageTotal, stopped);
            },
            Qt::QueuedConnection);
    });
    // The job shares list_ and the log with the collector and reports through events_.
    job_ = std::make_unique<GenerationJob>(list_, *log_, settings, *events_, credentials);
    BuildMenu();
    // No run at start: generate is enabled, pause and stop are not.
    SetRunButtons(false);
}

CapturePage::~CapturePage() {
    // The threads end before what they report to; the view lets go of the list before it goes.
    job_.reset();
    collector_.reset();
    // Deleting a child removes it from its parent, so Qt does not delete the view a second time
    // when the page's children go.
    delete listView_;
    listView_ = nullptr;
}

// The box gets the new mode's prompt only when the mode changes, so an address already typed
// survives a repeated SetMode with the same mode.
void CapturePage::SetMode(CaptureMode mode, const QString& addressLabel) {
    addressLabel_->setText(addressLabel);
    if (mode_ != mode) addressBox_->setText(PromptText(mode));
    mode_ = mode;
    collector_->SetCaptureMode(mode_);
}

QString CapturePage::AddressLabel() const { return addressLabel_->text(); }

// The log lives as long as the page; callers must not keep the reference beyond that.
ActivityLog& CapturePage::Log() { return *log_; }

// The header's saved state holds column widths and order; RestoreListColumns takes the same bytes.
QByteArray CapturePage::ListColumns() const { return listView_->horizontalHeader()->saveState(); }

void CapturePage::RestoreListColumns(const QByteArray& state) {
    QHeaderView* header = listView_->horizontalHeader();
    // restoreState also restores the sort indicator, which is why it is cleared straight after.
    header->restoreState(state);
    // The widths come back; the list itself is shown in its own order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
}

// Top to bottom: address rows, the list panel with stretch 1, then the log tabs with stretch 0, so
// extra height goes to the list.
void CapturePage::Build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);

    BuildAddressRows(column);
    BuildListPanel(column);

    auto* logTabs = new QTabWidget;
    logBox_ = new QPlainTextEdit;
    logBox_->setObjectName(QStringLiteral("logBox"));
    logBox_->setReadOnly(true);
    // Past 50000 blocks the oldest lines are dropped, so a long run cannot grow the record without
    // limit.
    logBox_->setMaximumBlockCount(50000);
    // The record gives way first on a small screen.
    logBox_->setMinimumHeight(48);
    logTabs->addTab(logBox_, Ui("操作记录"));
    // The cap keeps the record from taking height away from the list on a large window.
    logTabs->setMaximumHeight(150);
    column->addWidget(logTabs, 0);
}

// Both labels are 116 pixels wide so that the address box and the save-path box start at the same
// x.
void CapturePage::BuildAddressRows(QVBoxLayout* column) {
    auto* row1 = new QHBoxLayout;
    addressLabel_ = new QLabel(Ui("商品地址："));
    addressLabel_->setFixedWidth(116);
    addressLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The starting text matches PromptText(CaptureMode::SingleItem), so eventFilter treats it as a
    // prompt.
    addressBox_ = new QLineEdit(Ui("请输入宝贝地址"));
    addressBox_->setObjectName(QStringLiteral("addressBox"));
    addressBox_->setMinimumHeight(30);
    // Through the filter, a left click clears a prompt and leaving an empty box puts the prompt
    // back.
    addressBox_->installEventFilter(this);
    addButton_ = Button("添加到列表", 100, 30);
    addButton_->setObjectName(QStringLiteral("addButton"));
    row1->addWidget(addressLabel_);
    row1->addWidget(addressBox_, 1);
    row1->addWidget(addButton_);
    column->addLayout(row1);
    // The click and Enter both end in AddToList, whose adding_ guard covers either source.
    connect(addButton_, &QPushButton::clicked, this, [this] { AddToList(); });
    connect(addressBox_, &QLineEdit::returnPressed, this, [this] { AddToList(); });

    auto* row2 = new QHBoxLayout;
    auto* saveLabel = new QLabel(Ui("保存路径："));
    saveLabel->setFixedWidth(116);
    saveLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    savePathBox_ = new QLineEdit;
    savePathBox_->setObjectName(QStringLiteral("savePathBox"));
    savePathBox_->setMinimumHeight(30);
    auto* change = Button("更改", 100, 30);
    change->setObjectName(QStringLiteral("changeSavePathButton"));
    row2->addWidget(saveLabel);
    row2->addWidget(savePathBox_, 1);
    row2->addWidget(change);
    column->addLayout(row2);
    connect(change, &QPushButton::clicked, this, [this] { ChangeSavePath(); });
    // textChanged also fires for programmatic setText, so SetSavePath and ChangeSavePath raise
    // SavePathEdited as well.
    connect(savePathBox_, &QLineEdit::textChanged, this, [this] { emit SavePathEdited(); });
}

// Grid layout: row 0 holds the commands, row 1 the list, row 2 the progress row; the side controls
// sit in column 1 and span rows 1 and 2.
void CapturePage::BuildListPanel(QVBoxLayout* column) {
    // The list with the run's progress under it, and the list's controls beside both.
    auto* panel = new QGridLayout;
    // The view shows list_ through its own proxy, which the filters drive.
    listView_ = new ItemListView(list_);
    listView_->setMinimumSize(420, 120);
    listView_->setContextMenuPolicy(Qt::CustomContextMenu);
    panel->addLayout(BuildListCommands(), 0, 0);
    panel->addWidget(listView_, 1, 0);
    panel->setColumnStretch(0, 1);
    panel->setRowStretch(1, 1);
    // The count says how many rows the list has, and while a filter hides some, how many of
    // them are shown.
    connect(listView_, &ItemListView::RowCountChanged, this, [this] { UpdateCountLabel(); });
    // The count follows every change in the proxy's rows, so it is right after filtering, inserts,
    // removals and resets.
    ItemListProxy* proxy = listView_->Proxy();
    connect(proxy, &QAbstractItemModel::rowsInserted, this, [this] { UpdateCountLabel(); });
    connect(proxy, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateCountLabel(); });
    connect(proxy, &QAbstractItemModel::modelReset, this, [this] { UpdateCountLabel(); });
    connect(proxy, &QAbstractItemModel::layoutChanged, this, [this] { UpdateCountLabel(); });
    connect(listView_, &ItemListView::DeleteRequested, this, [this] { DeleteSelected(); });
    // Only the first dropped file is imported; any others are ignored.
    connect(listView_, &ItemListView::ListFilesDropped, this, [this](const QStringList& paths) {
        if (!paths.isEmpty()) ImportListFile(paths.front());
    });
    // The menu position comes in viewport coordinates and is mapped to screen coordinates.
    // listMenu_ is read when the signal fires, so creating it later in BuildMenu is enough.
    connect(listView_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { listMenu_->popup(listView_->viewport()->mapToGlobal(at)); });

    panel->addLayout(BuildSideControls(), 1, 1, 2, 1);
    panel->addLayout(BuildProgressRow(), 2, 0);
    column->addLayout(panel, 1);
}

// The filter text and the state choice both go straight to the view's proxy.
QHBoxLayout* CapturePage::BuildListCommands() {
    // Over the list: its count, the filter, and the commands on its rows.
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(Ui("宝贝数：")));
    countLabel_ = new QLabel(QStringLiteral("0"));
    countLabel_->setObjectName(QStringLiteral("itemCountLabel"));
    countLabel_->setMinimumWidth(28);
    row->addWidget(countLabel_);
    filterBox_ = new QLineEdit;
    filterBox_->setObjectName(QStringLiteral("listFilterBox"));
    filterBox_->setPlaceholderText(Ui("筛选：名称、地址、ID、状态"));
    filterBox_->setClearButtonEnabled(true);
    // The box's clear button says what it does, as every button of the window does.
    for (QAction* action : filterBox_->findChildren<QAction*>()) action->setToolTip(Ui("清除筛选"));
    filterBox_->setMinimumWidth(90);
    row->addWidget(filterBox_, 1);
    stateFilter_ = new QComboBox;
    stateFilter_->setObjectName(QStringLiteral("listStateFilter"));
    // Each entry carries its StateFilter as an int, which the index handler reads back with
    // currentData.
    stateFilter_->addItem(Ui("全部"), static_cast<int>(StateFilter::All));
    stateFilter_->addItem(Ui("等待"), static_cast<int>(StateFilter::Waiting));
    stateFilter_->addItem(Ui("失败"), static_cast<int>(StateFilter::Failed));
    stateFilter_->addItem(Ui("缺少图片"), static_cast<int>(StateFilter::MissingPictures));
    stateFilter_->setToolTip(Ui("只显示这种状态的宝贝"));
    row->addWidget(stateFilter_);
    // The proxy is updated on every keystroke; there is no delay.
    connect(filterBox_, &QLineEdit::textChanged, this,
            [this](const QString& text) { listView_->Proxy()->SetText(text); });
    connect(stateFilter_, &QComboBox::currentIndexChanged, this, [this] {
        listView_->Proxy()->SetStateFilter(
            static_cast<StateFilter>(stateFilter_->currentData().toInt()));
    });
    // All four row commands share the same height of 24 so they line up with the filter box.
    deleteButton_ = Button("删除", 56, 24);
    clearButton_ = Button("清空", 56, 24);
    importButton_ = Button("导入列表", 72, 24);
    exportButton_ = Button("导出列表", 72, 24);
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    clearButton_->setObjectName(QStringLiteral("clearButton"));
    importButton_->setObjectName(QStringLiteral("importButton"));
    exportButton_->setObjectName(QStringLiteral("exportButton"));
    for (QPushButton* b : {deleteButton_, clearButton_, importButton_, exportButton_}) {
        row->addWidget(b);
    }
    connect(deleteButton_, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(clearButton_, &QPushButton::clicked, this, [this] { ClearList(); });
    connect(importButton_, &QPushButton::clicked, this, [this] { ImportList(); });
    connect(exportButton_, &QPushButton::clicked, this, [this] { ExportList(); });
    return row;
}

// The generate, pause and stop buttons, then the listing's stop button and its status text.
QVBoxLayout* CapturePage::BuildSideControls() {
    auto* side = new QVBoxLayout;
    generateButton_ = Button("生成数据包", 91, 30);
    pauseButton_ = Button("暂停", 91, 30);
    stopButton_ = Button("停止", 91, 30);
    generateButton_->setObjectName(QStringLiteral("generateButton"));
    pauseButton_->setObjectName(QStringLiteral("pauseButton"));
    stopButton_->setObjectName(QStringLiteral("stopButton"));
    for (QPushButton* b : {generateButton_, pauseButton_, stopButton_}) side->addWidget(b);
    connect(generateButton_, &QPushButton::clicked, this, [this] { StartRun(); });
    connect(pauseButton_, &QPushButton::clicked, this, [this] { TogglePause(); });
    connect(stopButton_, &QPushButton::clicked, this, [this] { StopRun(); });
    // The listing's own stop, with the run controls: never where "添加到列表" was, so that a
    // second click on the add button cannot end a listing by accident.
    side->addWidget(Rule(QFrame::HLine));
    stopListingButton_ = Button("停止读取", 91, 30);
    stopListingButton_->setObjectName(QStringLiteral("stopListingButton"));
    stopListingButton_->setToolTip(Ui("不再读取剩下的列表页"));
    // Enabled by AddToList once a listing starts; CancelListing and OnListingEnded disable it
    // again.
    stopListingButton_->setEnabled(false);
    side->addWidget(stopListingButton_);
    connect(stopListingButton_, &QPushButton::clicked, this, [this] { CancelListing(); });
    progressText_ = new QLabel;
    progressText_->setObjectName(QStringLiteral("listingStatusLabel"));
    progressText_->setWordWrap(true);
    // A fixed width with word wrap lets long status text break into lines instead of widening the
    // side column.
    progressText_->setFixedWidth(96);
    side->addWidget(progressText_);
    // The stretch keeps the buttons at the top of the column.
    side->addStretch();
    return side;
}

// Builds the row under the list: the progress bar, then the summary, missing-pictures and
// open-folder buttons.
QHBoxLayout* CapturePage::BuildProgressRow() {
    // The run's progress as wide as the list, its counts written on it; beside it the button
    // that opens the last run's summary again.
    auto* progressRow = new QHBoxLayout;
    runProgress_ = new QProgressBar;
    runProgress_->setObjectName(QStringLiteral("runProgressBar"));
    // A 0..1 range with the text hidden keeps the bar empty and quiet until the first
    // UpdateProgress; a 0..0 range would show Qt's busy indicator.
    runProgress_->setRange(0, 1);
    runProgress_->setValue(0);
    runProgress_->setTextVisible(false);
    runProgress_->setAlignment(Qt::AlignCenter);
    runProgress_->setMinimumHeight(24);
    progressRow->addWidget(runProgress_, 1);
    summaryButton_ = Button("运行结果", 64, 24);
    summaryButton_->setObjectName(QStringLiteral("runSummaryButton"));
    summaryButton_->setToolTip(Ui("再次打开上次运行的结果"));
    summaryButton_->setEnabled(false);  // no run yet
    connect(summaryButton_, &QPushButton::clicked, this, [this] { ShowSummary(); });
    progressRow->addWidget(summaryButton_);
    missingButton_ = Button("缺图宝贝", 64, 24);
    missingButton_->setObjectName(QStringLiteral("missingPicturesButton"));
    missingButton_->setToolTip(Ui("上次运行中缺少部分图片的宝贝：哪些图片、为什么"));
    // OnRunFinished enables it when the run left items with missing pictures.
    missingButton_->setEnabled(false);
    connect(missingButton_, &QPushButton::clicked, this, [this] { ShowMissingPictures(); });
    progressRow->addWidget(missingButton_);
    openFolderButton_ = Button("打开文件夹", 76, 24);
    openFolderButton_->setObjectName(QStringLiteral("openFolderButton"));
    openFolderButton_->setToolTip(Ui("打开数据包所在的文件夹"));
    // OnRunFinished enables it only when the run wrote its package.
    openFolderButton_->setEnabled(false);
    connect(openFolderButton_, &QPushButton::clicked, this, [this] { OpenPackageFolder(); });
    progressRow->addWidget(openFolderButton_);
    // While a run goes on its time left and any wait are brought up to date.
    progressTimer_ = new QTimer(this);
    // One tick per second; StartRun starts the timer and OnRunFinished stops it.
    progressTimer_->setInterval(1000);
    connect(progressTimer_, &QTimer::timeout, this, [this] { UpdateProgress(); });
    return progressRow;
}

// Every action works on the view's current row or the whole list; the menu opens from the
// context-menu handler set up in BuildListPanel.
void CapturePage::BuildMenu() {
    listMenu_ = new QMenu(Ui("列表菜单"), this);
    listMenu_->setObjectName(QStringLiteral("listMenu"));
    listMenu_->addAction(Ui("导出宝贝列表"), this, [this] { ExportList(); });
    listMenu_->addAction(Ui("用IE打开宝贝链接"), this, [this] { OpenItemInBrowser(); });
    listMenu_->addAction(Ui("用EXCEL打开宝贝列表"), this, [this] { OpenAsSpreadsheet(); });
    listMenu_->addSeparator();
    listMenu_->addAction(Ui("复制宝贝地址"), this, [this] { CopyItemAddress(); });
    listMenu_->addAction(Ui("复制宝贝名称"), this, [this] { CopyItemName(); });
    listMenu_->addAction(Ui("删除选中宝贝"), this, [this] { DeleteSelected(); });
    listMenu_->addSeparator();
    listMenu_->addAction(Ui("查看缺少图片的宝贝"), this, [this] { ShowMissingPictures(); });
}

// Fills the box and splits the path into the output folder and base name; unlike ChangeSavePath it
// neither checks for an empty base name nor offers a waiting journal.
void CapturePage::SetSavePath(const QString& path) {
    savePathBox_->setText(path);
    const SavePathParts parts = SplitSavePath(ToNative(path));
    outputFolder_ = parts.outputFolder;
    outputBaseName_ = parts.outputBaseName;
}

// A left click clears the box only while it holds one of the prompts; losing focus with an empty
// box brings back the current mode's prompt. Events are never consumed, because the base class
// decides the return value.
bool CapturePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == addressBox_) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            for (const char* prompt : kPromptTexts) {
                if (addressBox_->text() == Ui(prompt)) {
                    addressBox_->clear();
                    break;
                }
            }
        } else if (event->type() == QEvent::FocusOut && addressBox_->text().isEmpty()) {
            addressBox_->setText(PromptText(mode_));
        }
    }
    return QWidget::eventFilter(watched, event);
}

// An empty title is replaced by the page's default title.
void CapturePage::Message(const QString& text, const QString& title) {
    prompter_->Message(window(), title.isEmpty() ? Ui("提示") : title, text);
}

void CapturePage::AddToList() {
    // adding_ makes a nested call return at once while the pump below keeps the event loop going.
    if (adding_) return;
    // The box is read as it stands: a prompt left in it is not empty, so the mode's
    // not-recognised line tells the user that no address was given.
    const QString text = addressBox_->text();
    adding_ = true;
    // The focus stays in the address box: a disabled add button would hand it on to the save
    // path, whose text the next keystrokes would replace.
    addressBox_->setFocus(Qt::OtherFocusReason);
    // Stays disabled until the address has been handled, so it cannot start a second add.
    addButton_->setEnabled(false);
    // The item page or the first listing page is read here; the window keeps painting
    // meanwhile, and clicks wait until the page is in.
    const auto pump = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    // The namespace qualifier calls the free function; an unqualified name inside this member
    // would find the member itself.
    const AddOutcome outcome =
        tessaloom::AddToList(ToGbk(text), mode_, list_, *log_, *collector_, pump);
    addButton_->setEnabled(true);
    adding_ = false;
    addressBox_->setFocus(Qt::OtherFocusReason);
    // The next paste replaces the address instead of joining on to it.
    addressBox_->selectAll();
    // The RowCount check keeps RowCount() - 1 from wrapping around on an empty list.
    if (outcome == AddOutcome::ItemAdded && list_.RowCount() > 0) {
        // The new row is the list's last: chosen, shown, and said.
        const std::size_t row = list_.RowCount() - 1;
        if (const std::optional<ItemRow> added = list_.GetRow(row)) {
            // Positions are logged from 1, so row index 0 is logged as row 1.
            log_->Append(DateTimeText() + Gbk("  已添加到列表：第 ") + std::to_string(row + 1) +
                         Gbk(" 行 ID：") + added->id + " " + added->name);
        }
        listView_->SelectAndShow(row);
    }
    if (outcome == AddOutcome::ListingStarted) {
        // OnListingProgress ignores updates unless this flag is set; OnListingEnded clears it.
        listingRunning_ = true;
        stopListingButton_->setEnabled(true);
        progressText_->setText(Ui("正在读取列表页…"));
    }
}

// Shows the total alone, or the shown and total counts while a filter is on: 120 rows with 7
// passing the filter read "7 / 120".
void CapturePage::UpdateCountLabel() {
    const int rows = listView_->Model()->rowCount();
    const ItemListProxy* proxy = listView_->Proxy();
    countLabel_->setText(proxy->Filtering()
                             ? QStringLiteral("%1 / %2").arg(proxy->rowCount()).arg(rows)
                             : QString::number(rows));
}

// The button is disabled at once; listingRunning_ stays set until the collector's end notice
// arrives.
void CapturePage::CancelListing() {
    collector_->Cancel();
    stopListingButton_->setEnabled(false);
}

void CapturePage::OnListingProgress(int pagesRead, int pageTotal) {
    // A queued update that arrives after the listing ended is dropped here.
    if (!listingRunning_) return;
    progressText_->setText(Ui("读取列表页：") + QString::number(pagesRead) + QStringLiteral("/") +
                           QString::number(pageTotal));
}

void CapturePage::OnListingEnded(int pagesRead, int pageTotal, bool stopped) {
    listingRunning_ = false;
    stopListingButton_->setEnabled(false);
    // Pages that could not be read count as handled, not as read.
    const int failed = std::min(collector_->PagesFailed(), pagesRead);
    QString text = Ui(stopped ? "列表读取已停止：" : "列表页读取完成：") +
                   Ui("读取 %1 页").arg(pagesRead - failed);
    if (failed > 0) text += Ui("，失败 %1 页").arg(failed);
    text += Ui("（共 %1 页）").arg(pageTotal);
    progressText_->setText(text);
}

void CapturePage::ChangeSavePath() {
    // The chosen path is turned into native separators; an empty result means the user cancelled.
    QString path =
        QDir::toNativeSeparators(prompter_->ChooseSavePath(window(), savePathBox_->text()));
    if (path.isEmpty()) return;
    savePathBox_->setText(path);
    // ".csv" is added only when the path has no dot anywhere, so "D:\a.b\pack" keeps no suffix
    // because the folder name has a dot.
    if (!path.contains(QLatin1Char('.'))) savePathBox_->setText(path + QStringLiteral(".csv"));
    // The split uses the box text, so an added suffix is part of the base name.
    const SavePathParts parts = SplitSavePath(ToNative(savePathBox_->text()));
    outputFolder_ = parts.outputFolder;
    outputBaseName_ = parts.outputBaseName;
    // An empty base name is refused: the message is shown and the box is cleared, which also
    // raises SavePathEdited.
    if (outputBaseName_.empty()) {
        Message(Ui("请检查文件名是否正确！"));
        savePathBox_->clear();
        return;
    }
    // A new save path may have a journal left by an interrupted run beside its package.
    OfferWaitingJournal();
}

// Does nothing for an empty path, a running job or a missing journal. A journal of another kind,
// or one with no rows, is only logged. Otherwise the completed rows are logged, an empty list is
// logged as well, and with the user's yes the page is shown and the run starts.
void CapturePage::OfferWaitingJournal() {
    const std::string savePath = SavePathBytes();
    if (savePath.empty() || job_->Running()) return;
    const std::string journalPath = RunJournal::PathFor(savePath);
    const JournalContent journal = RunJournal::Read(journalPath);
    if (journal.kind == PackageFileKind::Missing) return;
    // The journal path is UTF-8, while the log takes GBK bytes.
    const std::string shownPath = Utf8ToGbk(journalPath);
    if (journal.kind != PackageFileKind::Ours || journal.rows.empty()) {
        // A run on the package says what is wrong with it.
        log_->Append(DateTimeText() + Gbk("  数据包旁有上次运行留下的记录 ") + shownPath +
                     Gbk("，其中没有可以继续的宝贝。"));
        return;
    }
    const int rows = static_cast<int>(journal.rows.size());
    log_->Append(DateTimeText() + Gbk("  上次中断的运行留下的记录 ") + shownPath + Gbk(" 中有 ") +
                 std::to_string(rows) + Gbk(" 个已完成的宝贝，生成该数据包时不再重新下载。"));
    if (list_.RowCount() == 0) {
        log_->Append(DateTimeText() +
                     Gbk("  宝贝列表是空的：导入原来的宝贝列表后生成数据包即可继续。"));
        return;
    }
    if (!prompter_->AskResumeJournal(window(), FromNative(savePath), rows)) return;
    emit ShowRequested();
    StartRun();
}

// The save path as the file system names it, taken from the box as it stands.
std::string CapturePage::SavePathBytes() const { return ToNative(savePathBox_->text()); }

void CapturePage::DeleteSelected() {
    // Rows of a running job are read by position: the list keeps its rows until the run ends.
    if (job_->Running()) return;
    // Only rows the user sees selected: a filter may hide rows selected before it.
    const std::vector<std::size_t> shown = listView_->ShownSelectedRows();
    // The list's selection is rebuilt from the visible rows alone, and only then does
    // DeleteSelected act on it.
    list_.ClearSelection();
    for (const std::size_t row : shown) list_.SetSelected(row, true);
    list_.DeleteSelected();
    listView_->Refresh();
}

// An empty list is cleared without asking; a list with rows needs the user's confirmation, given
// the row count.
void CapturePage::ClearList() {
    if (job_->Running()) return;
    const std::size_t rows = list_.RowCount();
    if (rows > 0 && !prompter_->ConfirmClearList(window(), static_cast<int>(rows))) return;
    // Qualified so the free function is called, not this member.
    tessaloom::ClearList(list_);
    listView_->Refresh();
}

// Like the drop path, this ends in ImportListFile, which checks again whether a run is going on.
void CapturePage::ImportList() {
    if (job_->Running()) return;
    const QString path = prompter_->ChooseListFileToOpen(window());
    if (path.isEmpty()) return;
    ImportListFile(path);
}

void CapturePage::ImportListFile(const QString& path) {
    // Dropped files reach here without passing through ImportList, so the running check is made
    // here too, with a message.
    if (job_->Running()) {
        Message(Ui("正在生成数据包，完成后再导入列表。"));
        return;
    }
    // A list with rows is replaced only when the user says so; adding keeps it.
    ImportMode mode = ImportMode::Replace;
    if (const std::size_t rows = list_.RowCount(); rows > 0) {
        switch (prompter_->AskImportMode(window(), static_cast<int>(rows))) {
            case ImportAnswer::Cancel:
                return;
            case ImportAnswer::Add:
                mode = ImportMode::Add;
                break;
            case ImportAnswer::Replace:
                break;
        }
    }
    const ImportResult result = tessaloom::ImportList(ToNative(path), list_, mode);
    listView_->Refresh();
    // The import's report comes back as GBK and is always shown, success or failure.
    Message(FromGbk(ImportMessage(result)), Ui("温馨提示："));
}

void CapturePage::ExportList() {
    // An empty list exports nothing and asks for no file.
    if (list_.RowCount() == 0) return;
    const QString path = prompter_->ChooseListFileToSave(window());
    if (path.isEmpty()) return;
    std::size_t kept = 0;
    // kept receives the number of rows written; an empty message means there is nothing to tell.
    const ExportStatus status = tessaloom::ExportList(ToNative(path), list_, &kept);
    const std::string message = ExportMessage(status, kept);
    if (!message.empty()) Message(FromGbk(message));
}

namespace {
// Returns the name for ItemColumn::Name and the address for any other column; it is empty when the
// view has no current row.
QString CurrentCell(const ItemListView* view, ItemColumn column) {
    const ItemRow* row = view->Model()->Row(view->CurrentRow());
    if (row == nullptr) return {};
    return FromGbk(column == ItemColumn::Name ? row->name : row->address);
}
}  // namespace

void CapturePage::OpenItemInBrowser() {
    // The address is trimmed before parsing, so surrounding blanks do not make it invalid.
    const QUrl url(CurrentCell(listView_, ItemColumn::Address).trimmed());
    // Addresses come from pages and list files: only web addresses go to the browser.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        // A "file:" or "javascript:" address is refused with a message; an empty cell is refused
        // silently.
        if (!url.isEmpty()) Message(Ui("不是网页地址，无法打开：") + url.toString());
        return;
    }
    // A false return means the desktop found no handler for the address.
    if (!prompter_->OpenWithDesktop(url)) Message(Ui("没有可以打开网页的浏览器。"));
}

void CapturePage::CopyItemAddress() {
    // With no current row the clipboard gets an empty string.
    QApplication::clipboard()->setText(CurrentCell(listView_, ItemColumn::Address));
}

void CapturePage::CopyItemName() {
    QApplication::clipboard()->setText(CurrentCell(listView_, ItemColumn::Name));
}

void CapturePage::OpenAsSpreadsheet() {
    // The same file in the program folder is rewritten on every call.
    const std::string path = ProgramFolder() + "/temp.xls";
    std::string error;
    // On a fresh install the program folder does not exist yet.
    MakeFolders(ProgramFolder());
    if (!WriteListSpreadsheet(path, list_, error)) {
        // The core's message is GBK; a write failure is told here, with the path as the file
        // system names it.
        static const std::string kWriteFailed = Gbk("无法写入表格文件：");
        // An empty error, or one that starts with the core's write-failure text, is replaced by
        // the page's own message, which names the path through FromNative; any other error is
        // shown as given.
        if (error.empty() || error.compare(0, kWriteFailed.size(), kWriteFailed) == 0) {
            Message(Ui("无法写入表格文件：") + FromNative(path));
        } else {
            Message(FromGbk(error));
        }
        return;
    }
    // The file stays on disk even when nothing can open it, and the message says where.
    if (!prompter_->OpenWithDesktop(QUrl::fromLocalFile(FromNative(path)))) {
        Message(Ui("没有可以打开表格文件的程序，文件已保存在：\n") + FromNative(path));
    }
}

// Export is left out of the list, so it stays usable during a run; delete, clear and import follow
// the opposite of generate.
void CapturePage::SetRunButtons(bool running) {
    generateButton_->setEnabled(!running);
    pauseButton_->setEnabled(running);
    stopButton_->setEnabled(running);
    for (QPushButton* b : {deleteButton_, clearButton_, importButton_}) b->setEnabled(!running);
}

void CapturePage::StartRun() {
    // The page's own check runs only when no run is going on; a non-empty problem is shown and
    // stops the start.
    if (runCheck_ && !job_->Running()) {
        if (const QString problem = runCheck_(); !problem.isEmpty()) {
            Message(problem);
            return;
        }
    }
    const std::string savePath = SavePathBytes();
    // An existing package is replaced or added to only when the user says which; asked once
    // the run could start otherwise (a refusal is said by StartRun below).
    PackageMode mode = PackageMode::Overwrite;
    // The job is first asked whether an overwrite start would be accepted, so the user is asked
    // about an existing package only when the run could actually begin.
    if (job_->CheckStart(savePath, PackageMode::Overwrite).Ready() &&
        QFile::exists(FromNative(savePath))) {
        switch (prompter_->AskExistingPackage(window(), FromNative(savePath))) {
            case ExistingPackageAnswer::Cancel:
                return;
            case ExistingPackageAnswer::Append:
                mode = PackageMode::Append;
                break;
            case ExistingPackageAnswer::Overwrite:
                break;
        }
    }
    // Every result other than Started returns here and leaves the page's state untouched.
    const StartResult result = job_->StartRun(savePath, mode);
    switch (result) {
        case StartResult::EmptyList:
        case StartResult::AlreadyRunning:
            return;
        case StartResult::EmptySavePath:
        case StartResult::TooManyRows:
        case StartResult::CannotAppend:
        case StartResult::JournalMismatch:
        case StartResult::PackageBusy:
            return;  // the job has asked for its message box
        case StartResult::Started:
            break;
    }
    // OpenPackageFolder opens the folder of this path later on.
    lastPackagePath_ = savePath;
    // runClock_ measures the whole run, rowClock_ the time since the last row ended, and
    // pauseClock_ a pause in progress (invalid means not paused); pausedMs_ adds up the pauses
    // that have ended.
    runClock_.start();
    rowClock_.start();
    pauseClock_.invalidate();
    pausedMs_ = 0;
    working_.clear();
    missingItems_.clear();
    // From here on ShowSummary has something to show.
    runStarted_ = true;
    // With no ended run, Phase and CurrentCounts read the live job.
    endedRun_.reset();
    missingButton_->setEnabled(false);
    // During the run the summary button opens the job's live summary.
    summaryButton_->setEnabled(true);
    // The run's rows are the list's first rows as it started (rows without an item number
    // were taken out); they all wait until a worker takes them.
    {
        FlushStatuses();  // states of an earlier run still queued
        const std::vector<ItemRow> listed = list_.Rows();
        // The run covers the list's first rows, as many as the job's item total: 50 listed rows
        // with a total of 48 give rows 0 to 47. A negative total counts as 0.
        const std::size_t runRows = std::min(
            listed.size(), static_cast<std::size_t>(std::max(0, job_->Progress().itemTotal)));
        std::vector<std::string> itemNumbers;
        itemNumbers.reserve(runRows);
        runRows_.clear();
        for (std::size_t i = 0; i < runRows; ++i) {
            itemNumbers.push_back(listed[i].id);
            runRows_.emplace(listed[i].id, listed[i]);
        }
        // The model marks these item numbers as the run's rows.
        listView_->Model()->StartRun(itemNumbers);
        // Rows the journal of an interrupted run holds are done already.
        for (const std::string& itemNumber : job_->TakenOverItems()) {
            // Journal items that are not among this run's rows are skipped.
            if (runRows_.count(itemNumber) != 0) {
                listView_->Model()->SetStatus(itemNumber, {RowState::TakenOver, {}, 0, {}});
            }
        }
    }
    // The view follows rows as they start; FlushStatuses names each of them through FollowItem.
    listView_->StartFollowing();
    // Disabled until this run ends with a written package.
    openFolderButton_->setEnabled(false);
    SetRunButtons(true);
    progressTimer_->start();
    // The immediate call draws the bar without waiting for the first timer tick.
    UpdateProgress();
}

// Called from the workers' threads. Only the first state of a burst queues FlushStatuses; later
// states join the queue that is already waiting.
void CapturePage::QueueStatus(PendingStatus pending) {
    {
        std::lock_guard lock(statusMutex_);
        pendingStatuses_.push_back(std::move(pending));
        // One hand-over per burst: the window takes every state queued until then.
        if (statusFlushPending_) return;
        statusFlushPending_ = true;
    }
    // The call is queued outside the lock, so the window's thread never waits on a worker holding
    // it.
    QMetaObject::invokeMethod(
        this, [this] { FlushStatuses(); }, Qt::QueuedConnection);
}

// The queue is swapped out under the lock and applied outside it; because the flag is cleared
// under the same lock, a state pushed during the apply queues a fresh flush.
void CapturePage::FlushStatuses() {
    std::vector<PendingStatus> statuses;
    {
        std::lock_guard lock(statusMutex_);
        statuses.swap(pendingStatuses_);
        statusFlushPending_ = false;
    }
    for (PendingStatus& pending : statuses) {
        const std::string& itemNumber = pending.itemNumber;
        switch (pending.status.state) {
            case RowState::Running:
                // working_ maps the item number to its row and start time for WaitingText.
                working_[itemNumber] = {pending.row, QDateTime::fromMSecsSinceEpoch(pending.at)};
                listView_->FollowItem(itemNumber);
                break;
            case RowState::Done:
                // Items with missing pictures are recorded with their row as it stood when the run
                // started, or with a bare row holding only the item number when the row is not
                // found.
                if (pending.status.missingPictures > 0) {
                    const auto row = runRows_.find(itemNumber);
                    ItemRow taken = row != runRows_.end() ? row->second : ItemRow{};
                    if (taken.id.empty()) taken.id = itemNumber;
                    missingItems_.push_back({std::move(taken), pending.status.missing});
                }
                // Done falls through, so its row also leaves working_ and restarts rowClock_.
                [[fallthrough]];
            case RowState::Waiting:
            case RowState::Failed:
            case RowState::TakenOver:
            case RowState::NotReached:
            case RowState::Unwritten:
                working_.erase(itemNumber);
                // Any row that ends restarts the wait measure, so a wait is counted from the most
                // recent end.
                rowClock_.start();
                break;
        }
        // The model gets the state last; the status is moved into it.
        listView_->Model()->SetStatus(itemNumber, std::move(pending.status));
    }
}

// While the job runs, the phase is Paused or Running depending on pauseClock_. After a run that
// ended other than Finished the phase is Stopped; otherwise, even before any run, it is Finished.
RunPhase CapturePage::Phase() const {
    if (job_->Running()) return pauseClock_.isValid() ? RunPhase::Paused : RunPhase::Running;
    if (endedRun_ && endedRun_->ending != RunEnding::Finished) return RunPhase::Stopped;
    return RunPhase::Finished;
}

RunCounts CapturePage::CurrentCounts() const {
    // An ended run counts as its summary does; one that goes on, as far as it got.
    if (!job_->Running() && endedRun_) return CountsOf(*endedRun_);
    const RunProgress progress = job_->Progress();
    RunCounts counts;
    counts.total = progress.itemTotal;
    counts.written = progress.success;
    counts.withoutPictures = static_cast<int>(missingItems_.size());
    // Both values are clamped at 0: a total of 100 with 40 finished and 35 succeeded gives 5
    // failed and 60 left.
    counts.failed = std::max(0, progress.finished - progress.success);
    counts.left = std::max(0, progress.itemTotal - progress.finished);
    return counts;
}

// The elapsed run time minus every pause, the current one included: 600000 ms elapsed with 120000
// paused gives 480000; before any run it is 0.
qint64 CapturePage::WorkingMilliseconds() const {
    if (!runClock_.isValid()) return 0;
    const qint64 paused = pausedMs_ + (pauseClock_.isValid() ? pauseClock_.elapsed() : 0);
    return std::max<qint64>(0, runClock_.elapsed() - paused);
}

QString CapturePage::WaitingText() const {
    // Empty unless the run is working, some row is in progress, and no row has ended for
    // stallSeconds_ seconds.
    if (Phase() != RunPhase::Running || working_.empty() || !rowClock_.isValid() ||
        rowClock_.elapsed() < stallSeconds_ * 1000LL) {
        return {};
    }
    // The row worked on longest is the one the run waits for.
    auto oldest = working_.begin();
    for (auto it = working_.begin(); it != working_.end(); ++it) {
        // The oldest start time wins; the text gives that row's number, its item number and its
        // start time as HH:mm:ss.
        if (it->second.second < oldest->second.second) oldest = it;
    }
    return Ui("等待第 %1 个宝贝（ID %2），自 %3")
        .arg(oldest->second.first)
        .arg(FromGbk(oldest->first))
        .arg(oldest->second.second.toString(QStringLiteral("HH:mm:ss")));
}

void CapturePage::UpdateProgress() {
    // Cleared first, so a RowFinished that arrives during this call queues a fresh update.
    progressPending_.store(false);
    const RunCounts counts = CurrentCounts();
    const RunPhase phase = Phase();
    const int done = counts.total - counts.left;
    // The range is at least 0..1, so an empty run does not switch the bar to its busy look; the
    // value is clamped into the range.
    runProgress_->setRange(0, std::max(1, counts.total));
    runProgress_->setValue(std::min(done, std::max(1, counts.total)));
    // The time left, from the pace of the rows finished so far, while the run works: paused
    // time is no work.
    int secondsLeft = -1;
    const RunProgress progress = job_->Progress();
    if (phase == RunPhase::Running && progress.finished > 0 && counts.left > 0) {
        // Working time times rows left, divided by rows finished: 480000 ms, 60 left and 40
        // finished give 720 seconds. The cap is 100 days, and -1 means no estimate.
        secondsLeft = static_cast<int>(std::min<qint64>(
            WorkingMilliseconds() * counts.left / progress.finished / 1000, 100 * 24 * 3600));
    }
    const QString waiting = WaitingText();
    runProgress_->setFormat(RunProgressText(counts, phase, secondsLeft, waiting));
    // The tooltip repeats the waiting text and is empty when there is no wait.
    runProgress_->setToolTip(waiting);
    runProgress_->setTextVisible(true);
}

void CapturePage::TogglePause() {
    // The job returns the button's new caption, and the page works out the pause state from that
    // caption.
    const std::string caption = job_->TogglePause();
    pauseButton_->setText(FromGbk(caption));
    // The pause button says "继续" while the run is held.
    const bool paused = caption == Gbk("继续");
    // A pause is timed only while the run goes on and no pause is already being timed; resuming
    // adds the pause to pausedMs_.
    if (paused && job_->Running() && !pauseClock_.isValid()) {
        pauseClock_.start();
    } else if (!paused && pauseClock_.isValid()) {
        pausedMs_ += pauseClock_.elapsed();
        pauseClock_.invalidate();
        rowClock_.start();  // a wait is counted from the moment the run goes on
    }
    // Between runs the bar keeps the ended run's text.
    if (job_->Running()) UpdateProgress();
}

void CapturePage::StopRun() {
    const StopAnswer answer = prompter_->AskStop(window());
    // Cancel leaves the run alone; every other answer goes to the job, which decides what happens
    // to the package.
    if (answer == StopAnswer::Cancel) return;
    job_->StopRun(answer);
}

void CapturePage::OnRunFinished(const RunSummary& summary) {
    // Queued states are applied first, so the model and missingItems_ are complete before EndRun
    // and the counts.
    FlushStatuses();
    endedRun_ = summary;
    // A pause still open is folded into pausedMs_, so the working time stays fixed after the end.
    if (pauseClock_.isValid()) {
        pausedMs_ += pauseClock_.elapsed();
        pauseClock_.invalidate();
    }
    working_.clear();
    progressTimer_->stop();
    listView_->Model()->EndRun(summary.packageWritten);
    // The job's own state decides the buttons, not the fact that this notice arrived.
    SetRunButtons(job_->Running());
    UpdateProgress();
    missingButton_->setEnabled(!missingItems_.empty());
    // A run stopped with its package discarded shows no summary and leaves the folder button
    // disabled.
    if (summary.ending != RunEnding::StoppedDiscarded) {
        openFolderButton_->setEnabled(summary.packageWritten);
        ShowSummary();
    }
    if (!missingItems_.empty()) {
        log_->Append(DateTimeText() + Gbk("  本次运行有 ") + std::to_string(missingItems_.size()) +
                     Gbk(" 个宝贝缺少部分图片：点“缺图宝贝”查看哪些图片及原因，可导出为列表"
                         "再生成一次。"));
    }
    // The totals come from the summary, not from the page's counts.
    emit RunEnded(summary.itemTotal, summary.successCount, summary.failureCount);
}

void CapturePage::ShowSummary() {
    // Before the first run there is nothing to sum up.
    if (!runStarted_) return;
    // An ended run shows its saved summary; a live one shows the job's current summary.
    const bool ended = !job_->Running() && endedRun_.has_value();
    const RunSummary summary = ended ? *endedRun_ : job_->Summary();
    // Every call opens a new window parented to the page, which deletes it along with itself;
    // lastSummary_ points at the latest one.
    auto* window = new SummaryWindow(summary, CurrentCounts(), Phase(), this);
    connect(window, &SummaryWindow::ExplainFailures, this, &CapturePage::ExplainFailures);
    connect(window, &SummaryWindow::SelectFailedRows, this,
            [this](const std::vector<std::string>& itemNumbers) { SelectRows(itemNumbers); });
    connect(window, &SummaryWindow::ShowMissingPictures, this, [this] { ShowMissingPictures(); });
    lastSummary_ = window;
    window->show();
}

void CapturePage::ShowMissingPictures() {
    // The window is built from missingItems_ as it stands when the call is made.
    auto* window = new MissingPicturesWindow(missingItems_, this);
    connect(window, &MissingPicturesWindow::ExportRequested, this, [this, window] {
        // The file dialog is parented to the missing-pictures window, which the lambda captures.
        const QString path = prompter_->ChooseListFileToSave(window);
        if (path.isEmpty()) return;
        if (ExportMissingPictures(path)) {
            Message(Ui("宝贝列表已经成功导出！"));
        } else {
            Message(Ui("无法写入列表文件：") + path);
        }
    });
    lastMissing_ = window;
    window->show();
}

// Only each item's row is written to the list file; the missing pictures and their reasons are
// left out.
bool CapturePage::ExportMissingPictures(const QString& path) {
    std::vector<ItemRow> rows;
    rows.reserve(missingItems_.size());
    for (const MissingPicturesItem& item : missingItems_) rows.push_back(item.row);
    return WriteListFile(ToNative(path), rows);
}

// An empty string means nothing needs stopping; otherwise the notes are joined one per line.
QString CapturePage::WorkAtExit() const {
    QStringList work;
    if (job_->Running()) {
        const RunCounts counts = CurrentCounts();
        work << Ui("正在生成数据包（完成 %1 / %2）。退出将停止这次运行，不写入数据包；"
                   "已完成的宝贝记录在数据包旁，下次对同一数据包生成时不再重新下载。")
                    .arg(counts.written)
                    .arg(counts.total);
    }
    if (collector_->Busy()) work << Ui("正在读取列表页，退出将停止读取。");
    return work.join(QLatin1Char('\n'));
}

// Every row's selection is set: rows whose item number is wanted are selected and all others
// deselected; first keeps the first selected row for scrolling.
void CapturePage::SelectRows(const std::vector<std::string>& itemNumbers) {
    // During a run the selection marks the finished rows: leave it to the run.
    if (job_->Running()) {
        Message(Ui("正在生成数据包，完成后再选中失败的宝贝。"));
        return;
    }
    const std::unordered_set<std::string> wanted(itemNumbers.begin(), itemNumbers.end());
    const std::vector<ItemRow> rows = list_.Rows();
    int first = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool select = wanted.count(rows[i].id) != 0;
        list_.SetSelected(i, select);
        if (select && first < 0) first = static_cast<int>(i);
    }
    listView_->Refresh();
    // The page is shown before scrolling so that the list is on screen.
    emit ShowRequested();
    if (first >= 0) {
        const QModelIndex shown =
            listView_->Proxy()->mapFromSource(listView_->Model()->index(first, 0));
        if (shown.isValid()) listView_->scrollTo(shown);
    }
}

// Uses the last run's package path; an empty folder part falls back to the process's current
// directory.
void CapturePage::OpenPackageFolder() {
    const SavePathParts parts = SplitSavePath(lastPackagePath_);
    const QString folder =
        parts.outputFolder.empty() ? QDir::currentPath() : FromNative(parts.outputFolder);
    if (!prompter_->OpenWithDesktop(QUrl::fromLocalFile(folder))) {
        Message(Ui("没有可以打开文件夹的程序：") + folder);
    }
}

bool CapturePage::WorkersBusy() const {
    // Workers may still be alive after the job stops running, so LiveWorkers is checked as well.
    return job_->Running() || job_->LiveWorkers() > 0 || collector_->Busy();
}

// Both waits share one deadline: the collector may use the full time, and the job's workers are
// polled every 20 ms until the same deadline. With 3000 ms and a collector that needs 2500, the
// workers get the remaining 500. A false return means time ran out.
bool CapturePage::StopWorkersFor(int milliseconds) {
    collector_->Cancel();
    if (job_->Running()) job_->StopRun(StopAnswer::No);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    if (!collector_->WaitFor(std::chrono::milliseconds(milliseconds))) return false;
    while (job_->LiveWorkers() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace tessaloom
