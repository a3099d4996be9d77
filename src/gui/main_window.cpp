#include "main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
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
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <thread>
#include <unordered_set>

#include "animated_badge.h"
#include "app/endpoints.h"
#include "app/process_tuning.h"
#include "app/program_folder.h"
#include "app/save_path.h"
#include "appearance.h"
#include "artwork.h"
#include "banner_toolbar.h"
#include "dialogs.h"
#include "gui_text.h"
#include "item_list_view.h"
#include "listing/add_to_list.h"
#include "listing/list_commands.h"
#include "listing/spreadsheet_file.h"
#include "page_texts.h"
#include "prompter.h"
#include "settings_page.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {

// The operation-record box as the core sees it. Lines come from any thread; each is handed to
// the window's thread, where the box takes it.
class MainWindow::WindowLog final : public ActivityLog {
public:
    explicit WindowLog(QPlainTextEdit* box) : box_(box) {}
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
class MainWindow::WindowEvents final : public RunEvents {
public:
    explicit WindowEvents(MainWindow* window) : window_(window) {}
    // The job ends its workers before the window goes; a call still queued then is dropped.
    void RunFinished(const RunSummary& summary) override {
        MainWindow* window = window_;
        QMetaObject::invokeMethod(
            window, [window, summary] { window->OnRunFinished(summary); }, Qt::QueuedConnection);
    }
    void ShowMessage(const std::string& text) override {
        MainWindow* window = window_;
        const QString message = FromGbk(text);
        QMetaObject::invokeMethod(
            window, [window, message] { window->Message(message); }, Qt::QueuedConnection);
    }
    void RowFinished() override {
        if (window_->progressPending_.exchange(true)) return;
        MainWindow* window = window_;
        QMetaObject::invokeMethod(
            window, [window] { window->UpdateProgress(); }, Qt::QueuedConnection);
    }
    void ItemStarted(int, const std::string& itemNumber) override {
        window_->QueueStatus(itemNumber, {RowState::Running, {}, 0});
    }
    void ItemFailed(const ItemFailure& failure) override {
        window_->QueueStatus(failure.itemNumber, {RowState::Failed, failure.cause.text, 0});
    }
    void ItemWritten(int, const std::string& itemNumber, int missingPictures) override {
        window_->QueueStatus(itemNumber, {RowState::Done, {}, missingPictures});
    }

private:
    MainWindow* window_;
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

QString FromNative(const std::string& bytes) {
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToNative(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString WindowSettingsPath() { return FromNative(ProgramFolder()) + QStringLiteral("/window.ini"); }

struct ToolbarEntry {
    const char* caption;
    int page;  // -1: unchanged
    StripPage strip;
    const char* explanation;
    const char* addressLabel;  // null: unchanged
    CaptureMode mode;
};

const ToolbarEntry kToolbar[] = {
    {"开始页面", 0, StripPage::Start, "", nullptr, CaptureMode::NoMode},
    {"单个采集", 1, StripPage::SingleItem,
     "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个", "宝贝地址：",
     CaptureMode::SingleItem},
    {"列表采集", 1, StripPage::List,
     "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集", "列表地址：",
     CaptureMode::CategoryList},
    {"店铺采集", 1, StripPage::Shop,
     "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集", "店铺地址：",
     CaptureMode::Shop},
    {"下载配置", 2, StripPage::Settings, "可以对采集的一些信息进行设置", nullptr,
     CaptureMode::NoMode},
    {"使用帮助", 3, StripPage::Help, "", nullptr, CaptureMode::NoMode},
    {"退出系统", -1, StripPage::Start, nullptr, nullptr, CaptureMode::NoMode},
};
static_assert(std::size(kToolbar) == kToolbarButtonCount);

const ToolbarEntry& EntryOf(ToolbarButton button) { return kToolbar[static_cast<int>(button) - 1]; }

}  // namespace

// The strip under the header: the page's picture at its own size; on a wider window its calm
// middle band is drawn on to the right, and its right end stays at the right edge.
class PageStrip : public QWidget {
public:
    void SetPicture(const QPixmap& picture) {
        picture_ = picture;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (picture_.isNull()) return;
        QPainter painter(this);
        const int w = picture_.width();
        const int h = height();
        constexpr int kEnd = 24;  // the right end of the picture, kept whole
        if (width() <= w) {
            painter.drawPixmap(QRect(0, 0, width(), h), picture_, QRect(0, 0, width(), h));
            return;
        }
        painter.drawPixmap(QRect(0, 0, w - kEnd, h), picture_, QRect(0, 0, w - kEnd, h));
        painter.drawPixmap(QRect(w - kEnd, 0, width() - w, h), picture_,
                           QRect(w - kEnd - 40, 0, 40, h));
        painter.drawPixmap(QRect(width() - kEnd, 0, kEnd, h), picture_,
                           QRect(w - kEnd, 0, kEnd, h));
    }

private:
    QPixmap picture_;
};

MainWindow::MainWindow(std::shared_ptr<Prompter> prompter, QWidget* parent)
    : QMainWindow(parent),
      prompter_(prompter ? std::move(prompter) : std::make_shared<DialogPrompter>()) {
    setWindowTitle(QStringLiteral("Tessaloom V3.20"));
    setWindowIcon(ApplicationIcon());

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    toolbar_ = new BannerToolbar;
    toolbar_->setObjectName(QStringLiteral("bannerToolbar"));
    toolbar_->setFixedHeight(64);
    column->addWidget(toolbar_);
    column->addWidget(Rule(QFrame::HLine));

    stripPicture_ = new PageStrip;
    stripPicture_->setFixedHeight(38);
    stripText_ = new QLabel(stripPicture_);
    stripText_->setGeometry(160, 0, 528, 38);
    stripText_->setStyleSheet(QStringLiteral("color: #ffffff; background: transparent;"));
    column->addWidget(stripPicture_);

    pages_ = new QTabWidget;
    pages_->tabBar()->hide();
    pages_->setDocumentMode(true);
    pages_->addTab(BuildStartPage(), Ui("开始"));
    pages_->addTab(BuildCapturePage(), Ui("采集"));
    settingsPage_ = new SettingsPageWidget;
    settingsPage_->setObjectName(QStringLiteral("settingsPage"));
    pages_->addTab(settingsPage_, Ui("配置"));
    pages_->addTab(BuildHelpPage(), Ui("帮助"));
    column->addWidget(pages_, 1);

    // The colour sliders: not shown at the window's normal size; they shift the palette when
    // released.
    static const char* const kSliderNames[] = {"hueSlider", "saturationSlider", "brightnessSlider"};
    static const int kSliderRanges[] = {361, 201, 201};
    for (int i = 0; i < 3; ++i) {
        auto* slider = new QSlider(Qt::Vertical, central);
        slider->setObjectName(QString::fromLatin1(kSliderNames[i]));
        slider->setRange(0, kSliderRanges[i] - 1);
        slider->setGeometry(760 + i * 20, 120, 16, 120);
        slider->hide();
        connect(slider, &QSlider::sliderReleased, this, [this, i] { ApplySlider(i); });
        sliders_[i] = slider;
    }
    setCentralWidget(central);

    log_ = std::make_unique<WindowLog>(logBox_);
    events_ = std::make_unique<WindowEvents>(this);
    collector_ = std::make_unique<ListingCollector>(list_, *log_);
    // The collector ends its threads before the window goes (it is destroyed first).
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
    job_ = std::make_unique<GenerationJob>(list_, *log_, settingsPage_->Live(), *events_,
                                           credentials_);
    connect(settingsPage_, &SettingsPageWidget::Message, this,
            [this](const QString& text) { Message(text); });

    BuildMenus();
    SetStrip(ToolbarButton::StartPage);
    SetRunButtons(false);
    resize(712, 625);
}

MainWindow::~MainWindow() {
    // The threads end before what they report to.
    job_.reset();
    collector_.reset();
    delete listView_;
    listView_ = nullptr;
}

QWidget* MainWindow::BuildStartPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    auto* text = new QPlainTextEdit(StartPageText());
    text->setReadOnly(true);
    text->setMinimumSize(288, 240);
    grid->addWidget(text, 0, 0);
    newsView_ = new QTextBrowser;
    newsView_->setHtml(NewsPageHtml());
    newsView_->setMinimumSize(384, 240);
    grid->addWidget(newsView_, 0, 1);
    badge_ = new AnimatedBadge;
    badge_->hide();
    connect(badge_, &AnimatedBadge::Clicked, this, [this] { OpenNews(); });
    grid->addWidget(badge_, 1, 1, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);
    return page;
}

QWidget* MainWindow::BuildCapturePage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(6, 6, 6, 6);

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
    panel->addLayout(side, 0, 1, 2, 1);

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
    panel->addLayout(progressRow, 1, 0);
    column->addLayout(panel, 1);

    auto* logTabs = new QTabWidget;
    logBox_ = new QPlainTextEdit;
    logBox_->setObjectName(QStringLiteral("logBox"));
    logBox_->setReadOnly(true);
    logBox_->setMaximumBlockCount(50000);
    logBox_->setMinimumHeight(111);
    logTabs->addTab(logBox_, Ui("操作记录"));
    logTabs->setMaximumHeight(150);
    column->addWidget(logTabs);
    return page;
}

QWidget* MainWindow::BuildHelpPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar;
    bar->setFixedHeight(28);
    helpView_ = new QTextBrowser;
    helpView_->setHtml(HelpPageHtml());
    helpView_->setOpenExternalLinks(false);
    bar->addAction(Ui("目录"), this, [this] { helpView_->verticalScrollBar()->setValue(0); });
    bar->addAction(Ui("为什么会失败"), this, [this] { ShowHelpAt(QStringLiteral("failures")); });
    column->addWidget(bar);
    column->addWidget(helpView_, 1);
    return page;
}

void MainWindow::BuildMenus() {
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
    trayMenu_ = new QMenu(Ui("系统菜单"), this);
    trayMenu_->setObjectName(QStringLiteral("trayMenu"));
    trayMenu_->addAction(Ui("退出程序"), this, [this] { RequestExit(); });
}

// ----- start-up steps -----

void MainWindow::SetSavePath(const QString& path) {
    savePathBox_->setText(path);
    const SavePathParts parts = SplitSavePath(ToNative(path));
    outputFolder_ = parts.outputFolder;
    outputBaseName_ = parts.outputBaseName;
}

void MainWindow::LoadSettings(const std::string& iniPath) { settingsPage_->Load(iniPath); }

void MainWindow::BuildToolbar() {
    if (toolbar_->ButtonCount() > 0) return;
    for (int i = 1; i <= kToolbarButtonCount; ++i) {
        const auto button = static_cast<ToolbarButton>(i);
        toolbar_->AddButton(Ui(EntryOf(button).caption), ToolbarPicture(button));
    }
    connect(toolbar_, &BannerToolbar::ButtonClicked, this,
            [this](int i) { OnToolbarButton(static_cast<ToolbarButton>(i)); });
}

void MainWindow::InstallTrayIcon(const QString& tip) {
    if (tray_ != nullptr) {
        tray_->setToolTip(tip.left(127));
        return;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(ApplicationIcon(), this);
    tray_->setObjectName(QStringLiteral("trayIcon"));
    tray_->setToolTip(tip.left(127));
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                if (why == QSystemTrayIcon::DoubleClick) {
                    showNormal();
                    raise();
                    activateWindow();
                } else if (why == QSystemTrayIcon::Context) {
                    trayMenu_->popup(QCursor::pos());
                }
            });
    tray_->show();
}

void MainWindow::ShowStartPictures() {
    SetStrip(ToolbarButton::StartPage);
    badge_->show();
}

void MainWindow::StartMemoryTrimTimer() {
    auto* timer = new QTimer(this);
    timer->setInterval(3000);
    connect(timer, &QTimer::timeout, this, [] { TrimMemory(); });
    timer->start();
}

void MainWindow::RestoreGeometry() {
    QSettings stored(WindowSettingsPath(), QSettings::IniFormat);
    const QByteArray geometry = stored.value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    // The list's column widths, when they were saved for the columns the list has now.
    const QByteArray columns = stored.value(QStringLiteral("window/listColumns")).toByteArray();
    if (!columns.isEmpty() &&
        stored.value(QStringLiteral("window/listColumnCount")).toInt() == kListColumnCount) {
        listView_->horizontalHeader()->restoreState(columns);
    }
}

void MainWindow::SaveGeometry() {
    QDir().mkpath(FromNative(ProgramFolder()));
    QSettings stored(WindowSettingsPath(), QSettings::IniFormat);
    stored.setValue(QStringLiteral("window/geometry"), saveGeometry());
    stored.setValue(QStringLiteral("window/listColumns"),
                    listView_->horizontalHeader()->saveState());
    stored.setValue(QStringLiteral("window/listColumnCount"), kListColumnCount);
    stored.sync();
}

// ----- toolbar, strip and modes -----

void MainWindow::SetStrip(ToolbarButton button) {
    const ToolbarEntry& entry = EntryOf(button);
    stripPicture_->SetPicture(StripPicture(entry.strip));
    stripText_->setText(Ui(entry.explanation));
}

void MainWindow::OnToolbarButton(ToolbarButton button) {
    const int position = static_cast<int>(button);
    if (position < 1 || position > kToolbarButtonCount) return;
    if (button == ToolbarButton::Exit) {
        RequestExit();
        return;
    }
    const ToolbarEntry& entry = EntryOf(button);
    SetStrip(button);
    if (entry.addressLabel != nullptr) addressLabel_->setText(Ui(entry.addressLabel));
    pages_->setCurrentIndex(entry.page);
    if (entry.mode != CaptureMode::NoMode) {
        if (mode_ != entry.mode) addressBox_->setText(PromptText(entry.mode));
        mode_ = entry.mode;
        collector_->SetCaptureMode(mode_);
    }
}

Page MainWindow::CurrentPage() const { return static_cast<Page>(pages_->currentIndex()); }
QString MainWindow::StripExplanation() const { return stripText_->text(); }
QString MainWindow::AddressLabel() const { return addressLabel_->text(); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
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
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) toolbar_->update();
    QMainWindow::changeEvent(event);
}

// ----- capture page -----

void MainWindow::Message(const QString& text, const QString& title) {
    prompter_->Message(this, title.isEmpty() ? Ui("提示") : title, text);
}

void MainWindow::AddToList() {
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

void MainWindow::CancelListing() {
    collector_->Cancel();
    stopListingButton_->setEnabled(false);
}

void MainWindow::OnListingProgress(int pagesRead, int pageTotal) {
    if (!listingRunning_ || job_->Running()) return;
    progressText_->setText(Ui("读取列表页：") + QString::number(pagesRead) + QStringLiteral("/") +
                           QString::number(pageTotal));
}

void MainWindow::OnListingEnded(int pagesRead, int pageTotal, bool stopped) {
    listingRunning_ = false;
    stopListingButton_->setEnabled(false);
    if (job_->Running()) return;
    progressText_->setText(Ui(stopped ? "列表读取已停止：" : "列表页读取完成：") +
                           QString::number(pagesRead) + QStringLiteral("/") +
                           QString::number(pageTotal));
}

void MainWindow::ChangeSavePath() {
    QString path = prompter_->ChooseSavePath(this, savePathBox_->text());
    if (path.isEmpty()) return;
    savePathBox_->setText(path);
    if (!path.contains(QLatin1Char('.'))) savePathBox_->setText(path + QStringLiteral(".csv"));
    const SavePathParts parts = SplitSavePath(ToNative(savePathBox_->text()));
    outputFolder_ = parts.outputFolder;
    outputBaseName_ = parts.outputBaseName;
    if (outputBaseName_.empty()) {
        Message(Ui("请检查文件名是否正确！"));
        savePathBox_->clear();
    }
}

std::string MainWindow::SavePathBytes() const { return ToNative(savePathBox_->text()); }

void MainWindow::DeleteSelected() {
    // Rows of a running job are read by position: the list keeps its rows until the run ends.
    if (job_->Running()) return;
    list_.DeleteSelected();
    listView_->Refresh();
}

void MainWindow::ClearList() {
    if (job_->Running()) return;
    tessaloom::ClearList(list_);
    listView_->Refresh();
}

void MainWindow::ImportList() {
    if (job_->Running()) return;
    const QString path = prompter_->ChooseListFileToOpen(this);
    if (path.isEmpty()) return;
    ImportListFile(path);
}

void MainWindow::ImportListFile(const QString& path) {
    if (job_->Running()) {
        Message(Ui("正在生成数据包，完成后再导入列表。"));
        return;
    }
    const ImportResult result = tessaloom::ImportList(ToNative(path), list_);
    listView_->Refresh();
    Message(FromGbk(ImportMessage(result)), Ui("温馨提示："));
}

void MainWindow::ExportList() {
    if (list_.RowCount() == 0) return;
    const QString path = prompter_->ChooseListFileToSave(this);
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

void MainWindow::OpenItemInBrowser() {
    const QUrl url(CurrentCell(listView_, ItemColumn::Address).trimmed());
    // Addresses come from pages and list files: only web addresses go to the browser.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        if (!url.isEmpty()) Message(Ui("不是网页地址，无法打开：") + url.toString());
        return;
    }
    if (!prompter_->OpenWithDesktop(url)) Message(Ui("没有可以打开网页的浏览器。"));
}

void MainWindow::CopyItemAddress() {
    QApplication::clipboard()->setText(CurrentCell(listView_, ItemColumn::Address));
}

void MainWindow::CopyItemName() {
    QApplication::clipboard()->setText(CurrentCell(listView_, ItemColumn::Name));
}

void MainWindow::OpenAsSpreadsheet() {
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

void MainWindow::SetRunButtons(bool running) {
    generateButton_->setEnabled(!running);
    pauseButton_->setEnabled(running);
    stopButton_->setEnabled(running);
    for (QPushButton* b : {deleteButton_, clearButton_, importButton_}) b->setEnabled(!running);
    listView_->SetKeepMarks(running);
}

void MainWindow::StartRun() {
    const std::string savePath = SavePathBytes();
    // An existing package is replaced or added to only when the user says which; asked once
    // the run could start otherwise.
    PackageMode mode = PackageMode::Overwrite;
    const std::size_t rows = list_.RowCount();
    if (!job_->Running() && rows > 0 && rows <= static_cast<std::size_t>(JobState::kMaxRows) &&
        !savePath.empty() && QFile::exists(FromNative(savePath))) {
        switch (prompter_->AskExistingPackage(this, FromNative(savePath))) {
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
        const std::vector<ItemRow> rows = list_.Rows();
        const std::size_t runRows = std::min(
            rows.size(), static_cast<std::size_t>(std::max(0, job_->Progress().itemTotal)));
        std::vector<std::string> itemNumbers;
        itemNumbers.reserve(runRows);
        for (std::size_t i = 0; i < runRows; ++i) itemNumbers.push_back(rows[i].id);
        listView_->Model()->StartRun(itemNumbers);
    }
    openFolderButton_->setEnabled(false);
    SetRunButtons(true);
    UpdateProgress();
}

void MainWindow::QueueStatus(const std::string& itemNumber, RowStatus status) {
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

void MainWindow::FlushStatuses() {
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

void MainWindow::UpdateProgress() {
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

void MainWindow::TogglePause() { pauseButton_->setText(FromGbk(job_->TogglePause())); }

void MainWindow::StopRun() {
    const StopAnswer answer = prompter_->AskStop(this);
    if (answer == StopAnswer::Cancel) return;
    job_->StopRun(answer);
}

void MainWindow::OnRunFinished(const RunSummary& summary) {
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

void MainWindow::ShowSummary() {
    auto* window = new SummaryWindow(job_->Summary(), this);
    connect(window, &SummaryWindow::ExplainFailures, this, [this] {
        showNormal();
        ShowHelpAt(QStringLiteral("failures"));
    });
    connect(window, &SummaryWindow::SelectFailedRows, this,
            [this](const std::vector<std::string>& itemNumbers) { SelectRows(itemNumbers); });
    lastSummary_ = window;
    window->show();
}

void MainWindow::SelectRows(const std::vector<std::string>& itemNumbers) {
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
    showNormal();
    if (CurrentPage() != Page::Capture) {
        switch (mode_) {
            case CaptureMode::CategoryList:
                OnToolbarButton(ToolbarButton::CategoryList);
                break;
            case CaptureMode::Shop:
                OnToolbarButton(ToolbarButton::Shop);
                break;
            case CaptureMode::SingleItem:
            case CaptureMode::NoMode:
                OnToolbarButton(ToolbarButton::SingleItem);
                break;
        }
    }
    if (first >= 0) listView_->scrollTo(listView_->Model()->index(first, 0));
}

QUrl NewsPageAddress() {
    // The configuration endpoint publishes the news page beside the preset document.
    QString base = QString::fromStdString(CurrentEndpoints().configBase);
    if (!base.startsWith(QStringLiteral("http://")) && !base.startsWith(QStringLiteral("https://")))
        return {};
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return QUrl(base + QStringLiteral("/news.html"));
}

void MainWindow::OpenNews() {
    // Without a web endpoint (a local folder) the help inside the program stands in.
    const QUrl news = NewsPageAddress();
    if (!news.isEmpty() && prompter_->OpenWithDesktop(news)) return;
    ShowHelpAt(QString());
}

void MainWindow::ShowHelpAt(const QString& anchor) {
    pages_->setCurrentIndex(static_cast<int>(Page::Help));
    SetStrip(ToolbarButton::Help);
    helpView_->scrollToAnchor(anchor);
}

void MainWindow::OpenPackageFolder() {
    const SavePathParts parts = SplitSavePath(lastPackagePath_);
    const QString folder =
        parts.outputFolder.empty() ? QDir::currentPath() : FromNative(parts.outputFolder);
    if (!prompter_->OpenWithDesktop(QUrl::fromLocalFile(folder))) {
        Message(Ui("没有可以打开文件夹的程序：") + folder);
    }
}

// ----- colours -----

void MainWindow::ApplySlider(int slider) {
    static const int kOffsets[] = {181, 101, 101};
    sliderValues_[slider] = sliders_[slider]->value() - kOffsets[slider];
    ApplyColourShift(sliderValues_[0], sliderValues_[1], sliderValues_[2]);
}

// ----- closing and leaving -----

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    SaveGeometry();
    // With a tray icon the window goes to the tray; without one, hiding it would leave it out
    // of reach, so closing asks whether to leave.
    if (tray_ != nullptr && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
        return;
    }
    RequestExit();
}

void MainWindow::RequestExit() {
    if (!prompter_->ConfirmExit(this)) return;
    SaveGeometry();
    emit ExitConfirmed();
}

bool MainWindow::WorkersBusy() const {
    return job_->Running() || job_->LiveWorkers() > 0 || collector_->Busy();
}

bool MainWindow::StopWorkersFor(int milliseconds) {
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
