#include "capture_page.h"

#include <QApplication>
#include <QClipboard>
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
    explicit PageLog(QPlainTextEdit* box) : box_(box) {}
    void Append(std::string_view line) override {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        QString text = FromGbk(line);
        // Titles come from the network: keep control characters out of the box.
        for (QChar& ch : text) {
            if (ch.unicode() < 0x20 && ch != QLatin1Char('\t')) ch = QLatin1Char('?');
        }
        // A call queued for a box that is gone is dropped by Qt.
        QPlainTextEdit* box = box_;
        QMetaObject::invokeMethod(
            box, [box, text] { box->appendPlainText(text); }, Qt::QueuedConnection);
    }

private:
    QPlainTextEdit* box_;
};

// The run's notices, handed to the window's thread; the workers never wait for the window.
class CapturePage::PageEvents final : public RunEvents {
public:
    explicit PageEvents(CapturePage* page) : page_(page) {}
    // The job ends its workers before the page goes; a call still queued then is dropped.
    void RunFinished(const RunSummary& summary) override {
        CapturePage* page = page_;
        QMetaObject::invokeMethod(
            page, [page, summary] { page->OnRunFinished(summary); }, Qt::QueuedConnection);
    }
    void ShowMessage(const std::string& text) override {
        CapturePage* page = page_;
        const QString message = FromGbk(text);
        QMetaObject::invokeMethod(
            page, [page, message] { page->Message(message); }, Qt::QueuedConnection);
    }
    void RowFinished() override {
        if (page_->progressPending_.exchange(true)) return;
        CapturePage* page = page_;
        QMetaObject::invokeMethod(
            page, [page] { page->UpdateProgress(); }, Qt::QueuedConnection);
    }
    void ItemStarted(int, const std::string& itemNumber) override {
        page_->QueueStatus(itemNumber, {RowState::Running, {}, 0});
    }
    void ItemFailed(const ItemFailure& failure) override {
        page_->QueueStatus(failure.itemNumber, {RowState::Failed, failure.cause.text, 0});
    }
    void ItemWritten(const WrittenItem& item) override {
        page_->QueueStatus(item.itemNumber, {RowState::Done, {}, item.missingPictures});
    }

private:
    CapturePage* page_;
};

namespace {

const char* const kPromptTexts[] = {"请输入宝贝地址", "请输入列表地址", "请输入店铺地址"};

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

QPushButton* Button(const char* caption, int width, int height) {
    auto* button = new QPushButton(Ui(caption));
    button->setFixedSize(width, height);
    return button;
}

QFrame* Rule(QFrame::Shape shape) {
    auto* rule = new QFrame;
    rule->setFrameShape(shape);
    rule->setFrameShadow(QFrame::Sunken);
    return rule;
}

}  // namespace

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
        QMetaObject::invokeMethod(
            this, [this, pagesRead, pageTotal] { OnListingProgress(pagesRead, pageTotal); },
            Qt::QueuedConnection);
    });
    collector_->SetEndListener([this](int pagesRead, int pageTotal, bool stopped) {
        QMetaObject::invokeMethod(
            this,
            [this, pagesRead, pageTotal, stopped] {
                OnListingEnded(pagesRead, pageTotal, stopped);
            },
            Qt::QueuedConnection);
    });
    job_ = std::make_unique<GenerationJob>(list_, *log_, settings, *events_, credentials);
    BuildMenu();
    SetRunButtons(false);
}

CapturePage::~CapturePage() {
    // The threads end before what they report to; the view lets go of the list before it goes.
    job_.reset();
    collector_.reset();
    delete listView_;
    listView_ = nullptr;
}

void CapturePage::SetMode(CaptureMode mode, const QString& addressLabel) {
    addressLabel_->setText(addressLabel);
    if (mode_ != mode) addressBox_->setText(PromptText(mode));
    mode_ = mode;
    collector_->SetCaptureMode(mode_);
}

QString CapturePage::AddressLabel() const { return addressLabel_->text(); }

ActivityLog& CapturePage::Log() { return *log_; }

QByteArray CapturePage::ListColumns() const { return listView_->horizontalHeader()->saveState(); }

void CapturePage::RestoreListColumns(const QByteArray& state) {
    listView_->horizontalHeader()->restoreState(state);
}

void CapturePage::Build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);

    BuildAddressRows(column);
    BuildListPanel(column);

    auto* logTabs = new QTabWidget;
    logBox_ = new QPlainTextEdit;
    logBox_->setObjectName(QStringLiteral("logBox"));
    logBox_->setReadOnly(true);
    logBox_->setMaximumBlockCount(50000);
    logBox_->setMinimumHeight(111);
    logTabs->addTab(logBox_, Ui("操作记录"));
    logTabs->setMaximumHeight(150);
    column->addWidget(logTabs);
}

void CapturePage::BuildAddressRows(QVBoxLayout* column) {
    auto* row1 = new QHBoxLayout;
    addressLabel_ = new QLabel(Ui("商品地址："));
    addressLabel_->setFixedWidth(116);
    addressLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addressBox_ = new QLineEdit(Ui("请输入宝贝地址"));
    addressBox_->setObjectName(QStringLiteral("addressBox"));
    addressBox_->setMinimumHeight(30);
    addressBox_->installEventFilter(this);
    addButton_ = Button("添加到列表", 100, 30);
    addButton_->setObjectName(QStringLiteral("addButton"));
    row1->addWidget(addressLabel_);
    row1->addWidget(addressBox_, 1);
    row1->addWidget(addButton_);
    column->addLayout(row1);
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
    connect(savePathBox_, &QLineEdit::textChanged, this, [this] { emit SavePathEdited(); });
}

void CapturePage::BuildListPanel(QVBoxLayout* column) {
    // The list with the run's progress under it, and the list's controls beside both.
    auto* panel = new QGridLayout;
    listView_ = new ItemListView(list_);
    listView_->setMinimumSize(420, 200);
    listView_->setContextMenuPolicy(Qt::CustomContextMenu);
    panel->addWidget(listView_, 0, 0);
    panel->setColumnStretch(0, 1);
    panel->setRowStretch(0, 1);
    connect(listView_, &ItemListView::RowCountChanged, this,
            [this](int rows) { countLabel_->setText(QString::number(rows)); });
    connect(listView_, &ItemListView::ListFilesDropped, this, [this](const QStringList& paths) {
        if (!paths.isEmpty()) ImportListFile(paths.front());
    });
    connect(listView_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { listMenu_->popup(listView_->viewport()->mapToGlobal(at)); });

    panel->addLayout(BuildSideControls(), 0, 1, 2, 1);
    panel->addLayout(BuildProgressRow(), 1, 0);
    column->addLayout(panel, 1);
}

QVBoxLayout* CapturePage::BuildSideControls() {
    auto* side = new QVBoxLayout;
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(Ui("宝贝数：")));
    countLabel_ = new QLabel(QStringLiteral("0"));
    countLabel_->setObjectName(QStringLiteral("itemCountLabel"));
    countRow->addWidget(countLabel_);
    countRow->addStretch();
    side->addLayout(countRow);
    deleteButton_ = Button("删除", 72, 24);
    clearButton_ = Button("清空", 72, 24);
    importButton_ = Button("导入列表", 72, 24);
    exportButton_ = Button("导出列表", 72, 24);
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    clearButton_->setObjectName(QStringLiteral("clearButton"));
    importButton_->setObjectName(QStringLiteral("importButton"));
    exportButton_->setObjectName(QStringLiteral("exportButton"));
    for (QPushButton* b : {deleteButton_, clearButton_, importButton_, exportButton_}) {
        side->addWidget(b);
    }
    connect(deleteButton_, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(clearButton_, &QPushButton::clicked, this, [this] { ClearList(); });
    connect(importButton_, &QPushButton::clicked, this, [this] { ImportList(); });
    connect(exportButton_, &QPushButton::clicked, this, [this] { ExportList(); });
    side->addWidget(Rule(QFrame::HLine));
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
    stopListingButton_ = Button("停止读取", 91, 30);
    stopListingButton_->setObjectName(QStringLiteral("stopListingButton"));
    stopListingButton_->setToolTip(Ui("不再读取剩下的列表页"));
    stopListingButton_->setEnabled(false);
    side->addWidget(stopListingButton_);
    connect(stopListingButton_, &QPushButton::clicked, this, [this] { CancelListing(); });
    progressText_ = new QLabel;
    progressText_->setObjectName(QStringLiteral("listingStatusLabel"));
    progressText_->setWordWrap(true);
    progressText_->setFixedWidth(96);
    side->addWidget(progressText_);
    openFolderButton_ = Button("打开文件夹", 91, 24);
    openFolderButton_->setObjectName(QStringLiteral("openFolderButton"));
    openFolderButton_->setToolTip(Ui("打开数据包所在的文件夹"));
    openFolderButton_->setEnabled(false);
    connect(openFolderButton_, &QPushButton::clicked, this, [this] { OpenPackageFolder(); });
    side->addWidget(openFolderButton_);
    side->addStretch();
    return side;
}

QHBoxLayout* CapturePage::BuildProgressRow() {
    // The run's progress as wide as the list, its counts written on it; beside it the button
    // that opens the last run's summary again.
    auto* progressRow = new QHBoxLayout;
    runProgress_ = new QProgressBar;
    runProgress_->setObjectName(QStringLiteral("runProgressBar"));
    runProgress_->setRange(0, 1);
    runProgress_->setValue(0);
    runProgress_->setTextVisible(false);
    runProgress_->setAlignment(Qt::AlignCenter);
    runProgress_->setMinimumHeight(24);
    progressRow->addWidget(runProgress_, 1);
    summaryButton_ = Button("运行结果", 72, 24);
    summaryButton_->setObjectName(QStringLiteral("runSummaryButton"));
    summaryButton_->setToolTip(Ui("再次打开上次运行的结果"));
    connect(summaryButton_, &QPushButton::clicked, this, [this] { ShowSummary(); });
    progressRow->addWidget(summaryButton_);
    return progressRow;
}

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
}

void CapturePage::SetSavePath(const QString& path) {
    savePathBox_->setText(path);
    const SavePathParts parts = SplitSavePath(ToNative(path));
    outputFolder_ = parts.outputFolder;
    outputBaseName_ = parts.outputBaseName;
}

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

void CapturePage::Message(const QString& text, const QString& title) {
    prompter_->Message(window(), title.isEmpty() ? Ui("提示") : title, text);
}

void CapturePage::AddToList() {
    if (adding_) return;
    // The box is read as it stands: a prompt left in it is not empty, so the mode's
    // not-recognised line tells the user that no address was given.
    const QString text = addressBox_->text();
    adding_ = true;
    // The focus stays in the address box: a disabled add button would hand it on to the save
    // path, whose text the next keystrokes would replace.
    addressBox_->setFocus(Qt::OtherFocusReason);
    addButton_->setEnabled(false);
    // The item page or the first listing page is read here; the window keeps painting
    // meanwhile, and clicks wait until the page is in.
    const auto pump = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    const AddOutcome outcome =
        tessaloom::AddToList(ToGbk(text), mode_, list_, *log_, *collector_, pump);
    addButton_->setEnabled(true);
    adding_ = false;
    addressBox_->setFocus(Qt::OtherFocusReason);
    if (outcome == AddOutcome::ListingStarted) {
        listingRunning_ = true;
        stopListingButton_->setEnabled(true);
        progressText_->setText(Ui("正在读取列表页…"));
    }
}

void CapturePage::CancelListing() {
    collector_->Cancel();
    stopListingButton_->setEnabled(false);
}

void CapturePage::OnListingProgress(int pagesRead, int pageTotal) {
    if (!listingRunning_ || job_->Running()) return;
    progressText_->setText(Ui("读取列表页：") + QString::number(pagesRead) + QStringLiteral("/") +
                           QString::number(pageTotal));
}

void CapturePage::OnListingEnded(int pagesRead, int pageTotal, bool stopped) {
    listingRunning_ = false;
    stopListingButton_->setEnabled(false);
    if (job_->Running()) return;
    progressText_->setText(Ui(stopped ? "列表读取已停止：" : "列表页读取完成：") +
                           QString::number(pagesRead) + QStringLiteral("/") +
                           QString::number(pageTotal));
}

void CapturePage::ChangeSavePath() {
    QString path = prompter_->ChooseSavePath(window(), savePathBox_->text());
    if (path.isEmpty()) return;
    savePathBox_->setText(path);
    if (!path.contains(QLatin1Char('.'))) savePathBox_->setText(path + QStringLiteral(".csv"));
    const SavePathParts parts = SplitSavePath(ToNative(savePathBox_->text()));
    outputFolder_ = parts.outputFolder;
    outputBaseName_ = parts.outputBaseName;
    if (outputBaseName_.empty()) {
        Message(Ui("请检查文件名是否正确！"));
        savePathBox_->clear();
        return;
    }
    OfferWaitingJournal();
}

void CapturePage::OfferWaitingJournal() {
    const std::string savePath = SavePathBytes();
    if (savePath.empty() || job_->Running()) return;
    const std::string journalPath = RunJournal::PathFor(savePath);
    const JournalContent journal = RunJournal::Read(journalPath);
    if (journal.kind == PackageFileKind::Missing) return;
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

std::string CapturePage::SavePathBytes() const { return ToNative(savePathBox_->text()); }

void CapturePage::DeleteSelected() {
    // Rows of a running job are read by position: the list keeps its rows until the run ends.
    if (job_->Running()) return;
    list_.DeleteSelected();
    listView_->Refresh();
}

void CapturePage::ClearList() {
    if (job_->Running()) return;
    const std::size_t rows = list_.RowCount();
    if (rows > 0 && !prompter_->ConfirmClearList(window(), static_cast<int>(rows))) return;
    tessaloom::ClearList(list_);
    listView_->Refresh();
}

void CapturePage::ImportList() {
    if (job_->Running()) return;
    const QString path = prompter_->ChooseListFileToOpen(window());
    if (path.isEmpty()) return;
    ImportListFile(path);
}

void CapturePage::ImportListFile(const QString& path) {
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
    Message(FromGbk(ImportMessage(result)), Ui("温馨提示："));
}

void CapturePage::ExportList() {
    if (list_.RowCount() == 0) return;
    const QString path = prompter_->ChooseListFileToSave(window());
    if (path.isEmpty()) return;
    std::size_t kept = 0;
    const ExportStatus status = tessaloom::ExportList(ToNative(path), list_, &kept);
    const std::string message = ExportMessage(status, kept);
    if (!message.empty()) Message(FromGbk(message));
}

namespace {
QString CurrentCell(const ItemListView* view, ItemColumn column) {
    const ItemRow* row = view->Model()->Row(view->CurrentRow());
    if (row == nullptr) return {};
    return FromGbk(column == ItemColumn::Name ? row->name : row->address);
}
}  // namespace

void CapturePage::OpenItemInBrowser() {
    const QUrl url(CurrentCell(listView_, ItemColumn::Address).trimmed());
    // Addresses come from pages and list files: only web addresses go to the browser.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        if (!url.isEmpty()) Message(Ui("不是网页地址，无法打开：") + url.toString());
        return;
    }
    if (!prompter_->OpenWithDesktop(url)) Message(Ui("没有可以打开网页的浏览器。"));
}

void CapturePage::CopyItemAddress() {
    QApplication::clipboard()->setText(CurrentCell(listView_, ItemColumn::Address));
}

void CapturePage::CopyItemName() {
    QApplication::clipboard()->setText(CurrentCell(listView_, ItemColumn::Name));
}

void CapturePage::OpenAsSpreadsheet() {
    const std::string path = ProgramFolder() + "/temp.xls";
    std::string error;
    // On a fresh install the program folder does not exist yet.
    MakeFolders(ProgramFolder());
    if (!WriteListSpreadsheet(path, list_, error)) {
        // The core's message is GBK; a write failure is told here, with the path as the file
        // system names it.
        static const std::string kWriteFailed = Gbk("无法写入表格文件：");
        if (error.empty() || error.compare(0, kWriteFailed.size(), kWriteFailed) == 0) {
            Message(Ui("无法写入表格文件：") + FromNative(path));
        } else {
            Message(FromGbk(error));
        }
        return;
    }
    if (!prompter_->OpenWithDesktop(QUrl::fromLocalFile(FromNative(path)))) {
        Message(Ui("没有可以打开表格文件的程序，文件已保存在：\n") + FromNative(path));
    }
}

void CapturePage::SetRunButtons(bool running) {
    generateButton_->setEnabled(!running);
    pauseButton_->setEnabled(running);
    stopButton_->setEnabled(running);
    for (QPushButton* b : {deleteButton_, clearButton_, importButton_}) b->setEnabled(!running);
}

void CapturePage::StartRun() {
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
    lastPackagePath_ = savePath;
    runClock_.start();
    // The run's rows are the list's first rows as it started (rows without an item number
    // were taken out); they all wait until a worker takes them.
    {
        FlushStatuses();  // states of an earlier run still queued
        const std::vector<ItemRow> listed = list_.Rows();
        const std::size_t runRows = std::min(
            listed.size(), static_cast<std::size_t>(std::max(0, job_->Progress().itemTotal)));
        std::vector<std::string> itemNumbers;
        itemNumbers.reserve(runRows);
        for (std::size_t i = 0; i < runRows; ++i) itemNumbers.push_back(listed[i].id);
        listView_->Model()->StartRun(itemNumbers);
    }
    openFolderButton_->setEnabled(false);
    SetRunButtons(true);
    UpdateProgress();
}

void CapturePage::QueueStatus(const std::string& itemNumber, RowStatus status) {
    {
        std::lock_guard lock(statusMutex_);
        pendingStatuses_.emplace_back(itemNumber, std::move(status));
        // One hand-over per burst: the window takes every state queued until then.
        if (statusFlushPending_) return;
        statusFlushPending_ = true;
    }
    QMetaObject::invokeMethod(
        this, [this] { FlushStatuses(); }, Qt::QueuedConnection);
}

void CapturePage::FlushStatuses() {
    std::vector<std::pair<std::string, RowStatus>> statuses;
    {
        std::lock_guard lock(statusMutex_);
        statuses.swap(pendingStatuses_);
        statusFlushPending_ = false;
    }
    for (auto& [itemNumber, status] : statuses) {
        listView_->Model()->SetStatus(itemNumber, std::move(status));
    }
}

void CapturePage::UpdateProgress() {
    progressPending_.store(false);
    const RunProgress progress = job_->Progress();
    const int failed = progress.finished - progress.success;
    const int left = progress.itemTotal - progress.finished;
    runProgress_->setRange(0, std::max(1, progress.itemTotal));
    runProgress_->setValue(progress.finished);
    // The time left, from the pace of the rows finished so far, while the run goes on.
    int secondsLeft = -1;
    if (job_->Running() && progress.finished > 0 && left > 0 && runClock_.isValid()) {
        secondsLeft = static_cast<int>(std::min<qint64>(
            runClock_.elapsed() * left / progress.finished / 1000, 100 * 24 * 3600));
    }
    runProgress_->setFormat(
        RunProgressText(progress.success, failed, left, progress.itemTotal, secondsLeft));
    runProgress_->setTextVisible(true);
}

QString RunProgressText(int done, int failed, int left, int total, int secondsLeft) {
    const QString separator = Ui(" · ");
    QString text = Ui("完成 %1 / %2").arg(done).arg(total) + separator + Ui("失败 %1").arg(failed) +
                   separator + Ui("剩余 %1").arg(left);
    if (secondsLeft >= 0) {
        text += separator + Ui("约 %1 分钟").arg(std::max(1, (secondsLeft + 59) / 60));
    }
    return text;
}

void CapturePage::TogglePause() { pauseButton_->setText(FromGbk(job_->TogglePause())); }

void CapturePage::StopRun() {
    const StopAnswer answer = prompter_->AskStop(window());
    if (answer == StopAnswer::Cancel) return;
    job_->StopRun(answer);
}

void CapturePage::OnRunFinished(const RunSummary& summary) {
    FlushStatuses();
    listView_->Model()->EndRun();
    SetRunButtons(job_->Running());
    UpdateProgress();
    if (summary.ending != RunEnding::StoppedDiscarded) {
        openFolderButton_->setEnabled(summary.packageWritten);
        ShowSummary();
    }
    emit RunEnded(summary.itemTotal, summary.successCount, summary.failureCount);
}

void CapturePage::ShowSummary() {
    auto* window = new SummaryWindow(job_->Summary(), this);
    connect(window, &SummaryWindow::ExplainFailures, this, &CapturePage::ExplainFailures);
    connect(window, &SummaryWindow::SelectFailedRows, this,
            [this](const std::vector<std::string>& itemNumbers) { SelectRows(itemNumbers); });
    lastSummary_ = window;
    window->show();
}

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
    emit ShowRequested();
    if (first >= 0) listView_->scrollTo(listView_->Model()->index(first, 0));
}

void CapturePage::OpenPackageFolder() {
    const SavePathParts parts = SplitSavePath(lastPackagePath_);
    const QString folder =
        parts.outputFolder.empty() ? QDir::currentPath() : FromNative(parts.outputFolder);
    if (!prompter_->OpenWithDesktop(QUrl::fromLocalFile(folder))) {
        Message(Ui("没有可以打开文件夹的程序：") + folder);
    }
}

bool CapturePage::WorkersBusy() const {
    return job_->Running() || job_->LiveWorkers() > 0 || collector_->Busy();
}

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
