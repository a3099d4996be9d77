/*
 * Builds the main window and routes its toolbar, tray and close events. The constructor stacks the
 * banner toolbar, the picture strip and a tab widget whose hidden tabs hold the start, capture,
 * settings and help pages at the indexes of Page. The start-up sequence then calls the public
 * steps such as BuildToolbar, RestoreGeometry and RestoreWork. Every toolbar click goes through
 * OnToolbarButton, which reads the button's kToolbar row to set the strip, the page and the
 * capture mode. Closing first saves window.ini and the kept work. It then hides the window to the
 * tray, or asks whether to exit; a confirmed exit emits ExitConfirmed.
 */
#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QPlainTextEdit>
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

#include "animated_badge.h"
#include "app/endpoints.h"
#include "app/process_tuning.h"
#include "app/program_folder.h"
#include "appearance.h"
#include "artwork.h"
#include "banner_toolbar.h"
#include "capture_page.h"
#include "gui_text.h"
#include "page_texts.h"
#include "prompter.h"
#include "settings_page.h"
#include "window_keeper.h"

namespace tessaloom {

namespace {

// A sunken line used as a separator; the caller's layout takes ownership of it.
QFrame* Rule(QFrame::Shape shape) {
    auto* rule = new QFrame;
    rule->setFrameShape(shape);
    rule->setFrameShadow(QFrame::Sunken);
    return rule;
}

// Window size and list column widths are kept in window.ini in the program folder, apart from the
// kept work and options.ini.
QString WindowSettingsPath() { return FromNative(ProgramFolder()) + QStringLiteral("/window.ini"); }

// One toolbar button's behaviour: the caption, the tab index to show, the strip picture and its
// text, the address label, and the capture mode it switches to.
struct ToolbarEntry {
    const char* caption;
    int page;  // -1: unchanged
    StripPage strip;
    const char* explanation;
    const char* addressLabel;  // null: unchanged
    CaptureMode mode;
};

// Rows are in ToolbarButton order, and EntryOf indexes them with the button's value minus one. The
// page values 0 to 3 must match the tab order the constructor builds and the Page enum. Only the
// three capture rows carry an address label and a mode other than NoMode; OnToolbarButton relies
// on that pairing. The Exit row's page of -1 is never used, because OnToolbarButton handles Exit
// before reading the page.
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
// Keeps the table and the button count in step, so EntryOf cannot index past the end for any valid
// button.
static_assert(std::size(kToolbar) == kToolbarButtonCount);

// Buttons are numbered from 1, so button 1 maps to kToolbar[0]. Callers must pass a value from 1
// to kToolbarButtonCount.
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
    // The picture is drawn in three pieces so that the window can be wider than the picture.
    void paintEvent(QPaintEvent*) override {
        if (picture_.isNull()) return;
        QPainter painter(this);
        const int w = picture_.width();
        const int h = height();
        constexpr int kEnd = 24;  // the right end of the picture, kept whole
        // A window no wider than the picture shows its left part, cut off at the window's width.
        if (width() <= w) {
            painter.drawPixmap(QRect(0, 0, width(), h), picture_, QRect(0, 0, width(), h));
            return;
        }
        // Example: a 500-pixel picture in a 700-pixel window. Source pixels 0 to 476 go to 0 to
        // 476 unchanged.
        painter.drawPixmap(QRect(0, 0, w - kEnd, h), picture_, QRect(0, 0, w - kEnd, h));
        // The 40 pixels just before the kept end (436 to 476) are stretched over the extra width,
        // 200 pixels from 476 to 676. The last 24 pixels then land at 676 to 700.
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
    // The title and icon are set here; the page widgets below are built before the start-up
    // sequence loads anything into them.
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
    // The explanation is a child of the strip and is laid over the picture at a fixed position.
    // The white text shows through its transparent background.
    stripText_ = new QLabel(stripPicture_);
    stripText_->setGeometry(160, 0, 528, 38);
    stripText_->setStyleSheet(QStringLiteral("color: #ffffff; background: transparent;"));
    column->addWidget(stripPicture_);

    pages_ = new QTabWidget;
    // The tab bar is hidden: pages change only through setCurrentIndex, driven by the toolbar, the
    // help links and the capture page's signals.
    pages_->tabBar()->hide();
    pages_->setDocumentMode(true);
    settingsPage_ = new SettingsPageWidget;
    settingsPage_->setObjectName(QStringLiteral("settingsPage"));
    // The settings page must exist first, because the capture page is given its live settings and
    // the window's credential list.
    capture_ = new CapturePage(prompter_, settingsPage_->Live(), credentials_);
    pages_->addTab(BuildStartPage(), Ui("开始"));
    pages_->addTab(capture_, Ui("采集"));
    pages_->addTab(settingsPage_, Ui("配置"));
    pages_->addTab(BuildHelpPage(), Ui("帮助"));
    column->addWidget(pages_, 1);

    // The colour sliders: not shown at the window's normal size; they shift the palette when
    // released.
    static const char* const kSliderNames[] = {"hueSlider", "saturationSlider", "brightnessSlider"};
    // Each range gives that many positions: hue 0 to 360, saturation and brightness 0 to 200.
    // ApplySlider's offsets turn these into signed shifts.
    static const int kSliderRanges[] = {361, 201, 201};
    for (int i = 0; i < 3; ++i) {
        auto* slider = new QSlider(Qt::Vertical, central);
        slider->setObjectName(QString::fromLatin1(kSliderNames[i]));
        slider->setRange(0, kSliderRanges[i] - 1);
        slider->setGeometry(760 + i * 20, 120, 16, 120);
        slider->hide();
        // The palette changes only when a slider is released, not at each step of a drag. The
        // index tells ApplySlider which stored value to update.
        connect(slider, &QSlider::sliderReleased, this, [this, i] { ApplySlider(i); });
        sliders_[i] = slider;
    }
    setCentralWidget(central);

    connect(capture_, &CapturePage::RunEnded, this, &MainWindow::RunEnded);
    connect(capture_, &CapturePage::ExplainFailures, this, [this] {
        showNormal();
        ShowHelpAt(QStringLiteral("failures"));
    });
    connect(capture_, &CapturePage::ShowRequested, this, [this] { ShowCapturePage(); });
    connect(settingsPage_, &SettingsPageWidget::Message, this,
            [this](const QString& text) { Message(text); });
    // A run never reads a number box that holds no number: the box is shown, and named.
    capture_->SetRunCheck([this] {
        // An empty string lets the run go ahead. Otherwise the settings page is brought forward
        // with the bad box focused, and the same text is returned to the capture page.
        const QString problem = settingsPage_->RunProblem();
        if (!problem.isEmpty()) {
            OnToolbarButton(ToolbarButton::Settings);
            settingsPage_->FocusInvalidNumber(true);
        }
        return problem;
    });
    // The keeper works on the capture and settings pages, so it is created only after both exist.
    keeper_ = new WindowKeeper(*capture_, *settingsPage_, this);

    BuildMenus();
    SetStrip(ToolbarButton::StartPage);
    resize(712, 625);
}

MainWindow::~MainWindow() {
    // The keeper is stopped before any page is torn down, so it cannot touch a page that is being
    // destroyed.
    keeper_->Stop();
    // The page's threads end while the settings page they read still stands.
    delete capture_;
    // Deleting the capture page here, before QMainWindow's destructor deletes the widget tree,
    // ends its threads while the settings page still exists. A deleted child leaves its parent's
    // child list, so it is not deleted a second time.
    capture_ = nullptr;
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
    trayMenu_ = new QMenu(Ui("系统菜单"), this);
    trayMenu_->setObjectName(QStringLiteral("trayMenu"));
    trayMenu_->addAction(Ui("退出程序"), this, [this] { RequestExit(); });
}

// ----- start-up steps -----

void MainWindow::SetSavePath(const QString& path) { capture_->SetSavePath(path); }

void MainWindow::LoadSettings(const std::string& iniPath) { settingsPage_->Load(iniPath); }

void MainWindow::BuildToolbar() {
    // A second call does nothing, so buttons and the click connection are never doubled.
    if (toolbar_->ButtonCount() > 0) return;
    for (int i = 1; i <= kToolbarButtonCount; ++i) {
        const auto button = static_cast<ToolbarButton>(i);
        toolbar_->AddButton(Ui(EntryOf(button).caption), ToolbarPicture(button));
    }
    // The toolbar reports a button's position as an int, which is turned back into a
    // ToolbarButton. Values outside the range are dropped by OnToolbarButton.
    connect(toolbar_, &BannerToolbar::ButtonClicked, this, [this](int i) {
        const auto button = static_cast<ToolbarButton>(i);
        // The click arrives inside the toolbar's mouse-release handler: a window opened from
        // there (the exit question) would miss its first click. It opens once the handler is
        // done.
        if (button == ToolbarButton::Exit) {
            QMetaObject::invokeMethod(
                this, [this, button] { OnToolbarButton(button); }, Qt::QueuedConnection);
            return;
        }
        OnToolbarButton(button);
    });
}

void MainWindow::InstallTrayIcon(const QString& tip) {
    // When the icon already exists, a repeated call only replaces its tooltip.
    if (tray_ != nullptr) {
        // Tooltips are cut to their first 127 characters.
        tray_->setToolTip(tip.left(127));
        return;
    }
    // Without a system tray, no icon is made and tray_ stays null. closeEvent then asks whether to
    // exit instead of hiding the window.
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

// Nothing is restored when window.ini has no stored geometry; the size set in the constructor
// stays.
void MainWindow::RestoreGeometry() {
    QSettings stored(WindowSettingsPath(), QSettings::IniFormat);
    const QByteArray geometry = stored.value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    // The list's column widths, when they were saved for the columns the list has now.
    const QByteArray columns = stored.value(QStringLiteral("window/listColumns")).toByteArray();
    // Example: widths saved while the list had a different number of columns are skipped, but the
    // window geometry is still applied.
    if (!columns.isEmpty() &&
        stored.value(QStringLiteral("window/listColumnCount")).toInt() == kListColumnCount) {
        capture_->RestoreListColumns(columns);
    }
}

void MainWindow::RestoreWork() { keeper_->Restore(); }

void MainWindow::OfferWaitingJournal() { capture_->OfferWaitingJournal(); }

void MainWindow::SaveGeometry() {
    // The kept work is written out together with the window settings, so both match at each save.
    keeper_->Flush();
    // The program folder is created if it is missing, before the settings file is written into it.
    QDir().mkpath(FromNative(ProgramFolder()));
    QSettings stored(WindowSettingsPath(), QSettings::IniFormat);
    stored.setValue(QStringLiteral("window/geometry"), saveGeometry());
    stored.setValue(QStringLiteral("window/listColumns"), capture_->ListColumns());
    stored.setValue(QStringLiteral("window/listColumnCount"), kListColumnCount);
    // sync() writes the values to disk now; the program may end straight after a save.
    stored.sync();
}

// ----- toolbar, strip and modes -----

void MainWindow::SetStrip(ToolbarButton button) {
    // The toolbar and help paths both use this, so the strip always shows the row of the button
    // whose page is in front.
    const ToolbarEntry& entry = EntryOf(button);
    stripPicture_->SetPicture(StripPicture(entry.strip));
    stripText_->setText(Ui(entry.explanation));
}

void MainWindow::OnToolbarButton(ToolbarButton button) {
    const int position = static_cast<int>(button);
    // Values outside the table's range are ignored, so EntryOf only ever sees valid buttons.
    if (position < 1 || position > kToolbarButtonCount) return;
    if (button == ToolbarButton::Exit) {
        RequestExit();
        return;
    }
    const ToolbarEntry& entry = EntryOf(button);
    SetStrip(button);
    // The entry's page is a tab index; for every button except Exit it is 0 to 3.
    pages_->setCurrentIndex(entry.page);
    // Only the capture buttons change the mode. Their rows always carry an address label, so Ui
    // never receives null here.
    if (entry.mode != CaptureMode::NoMode) capture_->SetMode(entry.mode, Ui(entry.addressLabel));
}

Page MainWindow::CurrentPage() const { return static_cast<Page>(pages_->currentIndex()); }
QString MainWindow::StripExplanation() const { return stripText_->text(); }
QString MainWindow::AddressLabel() const { return capture_->AddressLabel(); }
CaptureMode MainWindow::Mode() const { return capture_->Mode(); }

void MainWindow::ShowCapturePage() {
    showNormal();
    // When the capture page is already in front, its mode and strip are left as they are.
    if (CurrentPage() == Page::Capture) return;
    // The button is chosen from the page's current mode, so the strip text and address label match
    // the running mode. NoMode falls back to single-item capture.
    switch (capture_->Mode()) {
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

void MainWindow::changeEvent(QEvent* event) {
    // The toolbar is repainted whenever the window gains or loses focus.
    if (event->type() == QEvent::ActivationChange) toolbar_->update();
    QMainWindow::changeEvent(event);
}

void MainWindow::Message(const QString& text, const QString& title) {
    prompter_->Message(this, title.isEmpty() ? Ui("提示") : title, text);
}

QUrl NewsPageAddress() {
    // The configuration endpoint publishes the news page beside the preset document.
    QString base = QString::fromStdString(CurrentEndpoints().configBase);
    // Only an http or https base gives an address. Any other base returns an empty QUrl. Trailing
    // slashes are removed before "/news.html" is added, so a base ending in two slashes still gets
    // a single one.
    if (!base.startsWith(QStringLiteral("http://")) && !base.startsWith(QStringLiteral("https://")))
        return {};
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return QUrl(base + QStringLiteral("/news.html"));
}

void MainWindow::OpenNews() {
    // Without a web endpoint (a local folder) the help inside the program stands in.
    const QUrl news = NewsPageAddress();
    // The help page is shown instead when there is no web address, or when the desktop does not
    // open it.
    if (!news.isEmpty() && prompter_->OpenWithDesktop(news)) return;
    ShowHelpAt(QString());
}

void MainWindow::ShowHelpAt(const QString& anchor) {
    pages_->setCurrentIndex(static_cast<int>(Page::Help));
    SetStrip(ToolbarButton::Help);
    helpView_->scrollToAnchor(anchor);
}

// ----- colours -----

void MainWindow::ApplySlider(int slider) {
    static const int kOffsets[] = {181, 101, 101};
    // Example: hue at 0 gives -181 and at 360 gives 179; saturation at 200 gives 99. All three
    // stored shifts are passed on each time, so moving one slider keeps the other two.
    sliderValues_[slider] = sliders_[slider]->value() - kOffsets[slider];
    ApplyColourShift(sliderValues_[0], sliderValues_[1], sliderValues_[2]);
}

// ----- closing and leaving -----

void MainWindow::closeEvent(QCloseEvent* event) {
    // The event is always ignored, so Qt never closes the window itself. The window is only hidden
    // here, or the program ends through ExitConfirmed.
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
    // The confirmation is shown the capture page's description of unfinished work. A refusal
    // leaves everything running and unsaved.
    if (!prompter_->ConfirmExit(this, capture_->WorkAtExit())) return;
    // Saving again here covers exits from the toolbar and tray menu, which do not pass through
    // closeEvent.
    SaveGeometry();
    emit ExitConfirmed();
}

bool MainWindow::WorkersBusy() const { return capture_->WorkersBusy(); }

bool MainWindow::StopWorkersFor(int milliseconds) { return capture_->StopWorkersFor(milliseconds); }

}  // namespace tessaloom
