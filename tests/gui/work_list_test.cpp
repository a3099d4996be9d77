// The list as a place to manage work, and the window on a small screen: every page at
// 800x560, the status column, sorting, the filter, Delete, following the working row, an added
// row, the progress bar and the summary after a stop, the items written without pictures, the
// exit question from the toolbar, and the settings that follow each other.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "animated_badge.h"
#include "app/endpoints.h"
#include "app/program_folder.h"
#include "banner_toolbar.h"
#include "capture_page.h"
#include "common/sandbox_fixture.h"
#include "dialogs.h"
#include "gui_text.h"
#include "item_list_view.h"
#include "listing/list_file.h"
#include "listing/listing_run.h"
#include "main_window.h"
#include "pictures.h"
#include "prompter.h"
#include "scripted_prompter.h"
#include "settings_page.h"
#include "startup.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

template <class T>
T* Part(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr)
        qFatal("the window has no %s named %s", T::staticMetaObject.className(), name);
    return found;
}
CapturePage& Capture(const MainWindow& w) { return *Part<CapturePage>(w, "capturePage"); }
ItemListView* ListView(const MainWindow& w) { return Part<ItemListView>(w, "itemList"); }
QProgressBar* Bar(const MainWindow& w) { return Part<QProgressBar>(w, "runProgressBar"); }
QString LogText(const MainWindow& w) { return Part<QPlainTextEdit>(w, "logBox")->toPlainText(); }
std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The exit question as the real window asks it; every other question from the script.
class RealExitPrompter final : public Prompter {
public:
    explicit RealExitPrompter(std::shared_ptr<ScriptedPrompter> script)
        : script_(std::move(script)) {}
    void Message(QWidget* p, const QString& title, const QString& text) override {
        script_->Message(p, title, text);
    }
    StopAnswer AskStop(QWidget* p) override { return script_->AskStop(p); }
    ExistingPackageAnswer AskExistingPackage(QWidget* p, const QString& path) override {
        return script_->AskExistingPackage(p, path);
    }
    bool ConfirmExit(QWidget* p, const QString& work) override {
        askedInsideClick = insideClick;
        return DialogPrompter().ConfirmExit(p, work);
    }
    bool ConfirmClearList(QWidget* p, int rows) override {
        return script_->ConfirmClearList(p, rows);
    }
    ImportAnswer AskImportMode(QWidget* p, int rows) override {
        return script_->AskImportMode(p, rows);
    }
    bool AskResumeJournal(QWidget* p, const QString& path, int rows) override {
        return script_->AskResumeJournal(p, path, rows);
    }
    QString ChooseSavePath(QWidget* p, const QString& current) override {
        return script_->ChooseSavePath(p, current);
    }
    QString ChooseListFileToOpen(QWidget* p) override { return script_->ChooseListFileToOpen(p); }
    QString ChooseListFileToSave(QWidget* p) override { return script_->ChooseListFileToSave(p); }
    bool OpenWithDesktop(const QUrl& url) override { return script_->OpenWithDesktop(url); }

    // Set by the test while the window handles a click.
    bool insideClick = false;
    bool askedInsideClick = false;

private:
    std::shared_ptr<ScriptedPrompter> script_;
};

// The numbers a text gives after each caption ("失败 1" → 1), -1 when it has none.
int NumberAfter(const QString& text, const QString& caption) {
    const int at = text.indexOf(caption);
    if (at < 0) return -1;
    int i = at + static_cast<int>(caption.size());
    while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
    int value = -1;
    while (i < text.size() && text[i].isDigit()) {
        value = (value < 0 ? 0 : value * 10) + text[i].digitValue();
        ++i;
    }
    return value;
}

}  // namespace

class WorkListTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> home_;
    sandbox::SandboxServer* server_ = nullptr;
    Endpoints endpoints_;

    struct Started {
        std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
        std::unique_ptr<MainWindow> window;
        bool ok = false;
    };

    Started Start(std::shared_ptr<Prompter> prompter = nullptr) {
        Started started;
        started.window = std::make_unique<MainWindow>(prompter ? prompter : started.prompter);
        SplashWindow splash;
        StartupOptions options;
        options.splashHoldMs = 0;
        options.bindProcessor = false;
        started.ok = RunStartupSequence(*started.window, splash, options);
        return started;
    }

    std::string ItemAddress(const std::string& id) const {
        return "http://" + server_->HostPort() + "/item.htm?id=" + id;
    }

    void AppendCatalogRows(ItemList& list, int count, int from = 0) const {
        const auto& items = server_->Catalog().Items();
        for (int i = from; i < from + count && i < static_cast<int>(items.size()); ++i) {
            const auto& item = items[static_cast<std::size_t>(i)];
            list.AppendRow({item.title, item.price, ItemAddress(item.id), item.id});
        }
    }

private slots:
    void initTestCase() {
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid());
        SetProgramFolder(Native(home_->path()));
        server_ = &testsupport::SharedSandbox();
        endpoints_ = testsupport::SandboxEndpoints(*server_, 10);
        endpoints_.mallHost = server_->HostPort();
    }

    void init() {
        SetCurrentEndpoints(endpoints_);
        QFile::remove(home_->path() + QStringLiteral("/options/options.ini"));
        QFile::remove(home_->path() + QStringLiteral("/window-work.txt"));
        QFile::remove(home_->path() + QStringLiteral("/window.ini"));
    }

    // On an 800x600 screen (less a task bar) every page fits: nothing lies beyond the window's
    // edges, and the start page's news picture, which the start-up notice points at, is seen.
    void everyPageFitsASmallScreen() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        w.resize(800, 560);
        const ToolbarButton pages[] = {ToolbarButton::StartPage, ToolbarButton::SingleItem,
                                       ToolbarButton::Shop, ToolbarButton::Settings,
                                       ToolbarButton::Help};
        for (const ToolbarButton page : pages) {
            w.OnToolbarButton(page);
            const QString which = QString::number(static_cast<int>(page));
            const QSize least = w.minimumSizeHint().expandedTo(w.minimumSize());
            QVERIFY2(least.width() <= 800 && least.height() <= 560,
                     qPrintable(which +
                                QStringLiteral(": %1x%2").arg(least.width()).arg(least.height())));
            QTRY_COMPARE(w.size(), QSize(800, 560));
            for (const QWidget* part : w.findChildren<QWidget*>()) {
                if (!part->isVisible() || part->window() != &w) continue;
                const QRect placed(part->mapTo(&w, QPoint(0, 0)), part->size());
                QVERIFY2(w.rect().contains(placed),
                         qPrintable(which + QLatin1Char(' ') +
                                    QString::fromLatin1(part->metaObject()->className()) +
                                    QLatin1Char(' ') + part->objectName()));
            }
        }
        w.OnToolbarButton(ToolbarButton::StartPage);
        const AnimatedBadge* badge = w.findChild<AnimatedBadge*>();
        QVERIFY(badge);
        QVERIFY(badge->isVisible());
        QVERIFY(w.rect().contains(QRect(badge->mapTo(&w, QPoint(0, 0)), badge->size())));
    }

    // The exit question opened from the toolbar's button takes its first click, and it says
    // what leaving does to the work under way.
    void exitFromTheToolbarTakesTheFirstClick() {
        auto script = std::make_shared<ScriptedPrompter>();
        auto prompter = std::make_shared<RealExitPrompter>(script);
        Started s = Start(prompter);
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy left(&w, &MainWindow::ExitConfirmed);
        int clicks = 0;
        QString note;
        // Once the question is up: one click on "确 定"; a question still up after it is
        // answered "取 消" so that the test ends.
        QTimer answer;
        answer.setInterval(50);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* question = qobject_cast<ExitConfirmation*>(QApplication::activeModalWidget());
            if (question == nullptr) return;
            if (clicks == 0) {
                if (auto* label = question->findChild<QLabel*>(QStringLiteral("exitWorkNote"))) {
                    note = label->text();
                }
                // Through the window system, as a real click comes.
                QPushButton* confirm = question->ConfirmButton();
                QTest::mouseClick(question->windowHandle(), Qt::LeftButton, {},
                                  confirm->mapTo(question, confirm->rect().center()));
            } else {
                question->reject();
            }
            ++clicks;
        });
        answer.start();
        BannerToolbar* toolbar = Part<BannerToolbar>(w, "bannerToolbar");
        const QPoint exitButton =
            toolbar->ButtonRect(static_cast<int>(ToolbarButton::Exit)).center();
        // Where the window captures the mouse for the pressed button until its release is
        // handled (Windows, X11), a question opened inside the toolbar's release handler misses
        // its first click: it opens once the handler is done.
        const QPointF at(exitButton);
        const QPointF global(toolbar->mapToGlobal(exitButton));
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(toolbar, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        prompter->insideClick = true;
        QApplication::sendEvent(toolbar, &release);
        prompter->insideClick = false;
        QTRY_COMPARE_WITH_TIMEOUT(clicks, 1, 10000);
        QVERIFY(!prompter->askedInsideClick);
        QTRY_COMPARE(left.count(), 1);
        QTest::qWait(200);
        QCOMPARE(clicks, 1);
        QVERIFY(note.isEmpty());  // nothing runs: nothing to say

        // With a run going the question says so and what leaving does.
        Started r = Start();
        QVERIFY(r.ok);
        MainWindow& running = *r.window;
        running.SetSavePath(home_->path() + QStringLiteral("/leaving.csv"));
        AppendCatalogRows(Capture(running).List(), 30);
        Capture(running).StartRun();
        Capture(running).TogglePause();
        running.RequestExit();
        QVERIFY(r.prompter->exitWork.contains(Ui("正在生成数据包")));
        QVERIFY(r.prompter->exitWork.contains(Ui("退出将停止这次运行")));
        r.prompter->stopAnswer = StopAnswer::No;
        Capture(running).StopRun();
        QVERIFY(running.StopWorkersFor(30000));
    }

    // The state takes the room its text needs: whole in a wide window; in a narrow one it
    // gives way, cut off with the whole text in its tooltip, and the other columns stay seen.
    void statusColumnTakesTheRoomItsTextNeeds() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        w.OnToolbarButton(ToolbarButton::SingleItem);
        ItemList& list = Capture(w).List();
        list.AppendRow({Gbk("甲"), "1.00", "http://a.example/1", "1"});
        list.AppendRow({Gbk("乙"), "2.00", "http://a.example/2", "2"});
        list.AppendRow({Gbk("丙"), "3.00", "http://a.example/3", "3"});
        ListView(w)->Refresh();
        ItemListModel* model = ListView(w)->Model();
        model->SetStatus("1", {RowState::Failed,
                               Gbk("网关错误 7 App Call Limited (accesscontrol.limited-by-app)"),
                               0,
                               {}});
        model->SetStatus(
            "2", {RowState::Done, {}, 1, {{MissingPicture::Kind::Main, 2, 5, Gbk("HTTP 404")}}});
        model->SetStatus("3", {RowState::NotReached, {}, 0, {}});
        const int status = static_cast<int>(ListColumn::Status);
        QHeaderView* header = ListView(w)->horizontalHeader();
        const QFontMetrics metrics = ListView(w)->fontMetrics();

        w.resize(1600, 1000);
        QTRY_VERIFY(ListView(w)->viewport()->width() > 1200);
        for (int r = 0; r < 3; ++r) {
            const QString text = model->data(model->index(r, status), Qt::DisplayRole).toString();
            QTRY_VERIFY2(header->sectionSize(status) >= metrics.horizontalAdvance(text) + 8,
                         qPrintable(text));
        }
        QCOMPARE(model->StatusText("3"), Ui("未处理：运行已停止"));
        QVERIFY(model->data(model->index(1, status), Qt::ToolTipRole)
                    .toString()
                    .contains(Ui("主图 2/5：HTTP 404")));

        w.resize(800, 560);
        QTRY_VERIFY(ListView(w)->viewport()->width() < 800);
        const QString failed = model->data(model->index(0, status), Qt::DisplayRole).toString();
        QTRY_VERIFY(header->sectionSize(status) < metrics.horizontalAdvance(failed));
        QVERIFY(header->sectionSize(static_cast<int>(ListColumn::Name)) >= 80);
        for (int c = 0; c < kListColumnCount; ++c) {
            const int left = header->sectionViewportPosition(c);
            QVERIFY2(left >= 0 && left + header->sectionSize(c) <= ListView(w)->viewport()->width(),
                     qPrintable(QString::number(c)));
        }
        QCOMPARE(model->data(model->index(0, status), Qt::ToolTipRole).toString(),
                 Ui("网关错误 7 App Call Limited (accesscontrol.limited-by-app)"));
    }

    // A click on a header sorts by its column (prices as numbers), a second the other way, a
    // third back to the list's order; the filter box and the state filter narrow the rows;
    // Delete removes the selected rows that are shown, but not during a run.
    void sortFilterAndDelete() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        w.OnToolbarButton(ToolbarButton::SingleItem);
        ItemList& list = Capture(w).List();
        list.AppendRow({Gbk("衬衫"), "10.00", "http://a.example/1", "31"});
        list.AppendRow({Gbk("长裙"), "9.50", "http://a.example/2", "4"});
        list.AppendRow({Gbk("衬衫 白"), "100", "http://a.example/3", "200"});
        list.AppendRow({Gbk("帽子"), "", "http://a.example/4", "5"});
        ListView(w)->Refresh();
        QAbstractItemModel* shown = ListView(w)->model();
        const auto column = [shown](int c) {
            QStringList cells;
            for (int r = 0; r < shown->rowCount(); ++r) {
                cells << shown->data(shown->index(r, c)).toString();
            }
            return cells;
        };
        const int price = static_cast<int>(ListColumn::Price);
        const int id = static_cast<int>(ListColumn::Id);
        QHeaderView* header = ListView(w)->horizontalHeader();
        QTRY_VERIFY(header->isVisible());
        const auto clickHeader = [header](int section) {
            const int x =
                header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(x, header->height() / 2));
        };
        const struct {
            int column;
            QStringList ids;
        } clicks[] = {
            {price,
             {QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("31"),
              QStringLiteral("200")}},
            {price,
             {QStringLiteral("200"), QStringLiteral("31"), QStringLiteral("4"),
              QStringLiteral("5")}},
            {price,
             {QStringLiteral("31"), QStringLiteral("4"), QStringLiteral("200"),
              QStringLiteral("5")}},
            {id,
             {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("31"),
              QStringLiteral("200")}},
        };
        for (const auto& click : clicks) {
            clickHeader(click.column);
            QCOMPARE(column(id), click.ids);
        }
        clickHeader(id);
        clickHeader(id);  // back to the list's order
        QCOMPARE(column(id), (QStringList{QStringLiteral("31"), QStringLiteral("4"),
                                          QStringLiteral("200"), QStringLiteral("5")}));

        // The filter: a text in any column, and a state.
        auto* filter = Part<QLineEdit>(w, "listFilterBox");
        auto* state = Part<QComboBox>(w, "listStateFilter");
        ItemListModel* model = ListView(w)->Model();
        model->SetStatus("4", {RowState::Failed, Gbk("宝贝不存在"), 0, {}});
        model->SetStatus("200", {RowState::Done, {}, 2, {}});
        model->SetStatus("5", {RowState::Waiting, {}, 0, {}});
        const struct {
            const char* text;
            StateFilter state;
            QStringList ids;
        } filters[] = {
            {"衬衫", StateFilter::All, {QStringLiteral("31"), QStringLiteral("200")}},
            {"a.example/2", StateFilter::All, {QStringLiteral("4")}},
            {"不存在", StateFilter::All, {QStringLiteral("4")}},
            {"", StateFilter::Failed, {QStringLiteral("4")}},
            {"", StateFilter::MissingPictures, {QStringLiteral("200")}},
            {"", StateFilter::Waiting, {QStringLiteral("31"), QStringLiteral("5")}},
            {"衬衫", StateFilter::Waiting, {QStringLiteral("31")}},
            {"",
             StateFilter::All,
             {QStringLiteral("31"), QStringLiteral("4"), QStringLiteral("200"),
              QStringLiteral("5")}},
        };
        for (const auto& f : filters) {
            filter->setText(Ui(f.text));
            state->setCurrentIndex(state->findData(static_cast<int>(f.state)));
            QCOMPARE(column(id), f.ids);
        }

        // While a filter hides rows the count says how many are shown.
        auto* count = Part<QLabel>(w, "itemCountLabel");
        QCOMPARE(count->text(), QStringLiteral("4"));
        filter->setText(Ui("衬衫"));
        QCOMPARE(count->text(), QStringLiteral("2 / 4"));
        filter->clear();
        QCOMPARE(count->text(), QStringLiteral("4"));

        // Delete: the selected rows that are shown; a row selected, then hidden, stays.
        ListView(w)->selectRow(0);  // "31"
        list.SetSelected(3, true);  // "5", selected elsewhere
        filter->setText(Ui("衬衫"));
        ListView(w)->setFocus();
        QTest::keyClick(ListView(w), Qt::Key_Delete);
        QCOMPARE(list.RowCount(), std::size_t(3));
        QVERIFY(!list.ContainsItem("31"));
        QVERIFY(list.ContainsItem("5"));
        filter->clear();

        // Not during a run.
        w.SetSavePath(home_->path() + QStringLiteral("/delete.csv"));
        list.Clear();
        AppendCatalogRows(list, 20);
        ListView(w)->Refresh();
        Capture(w).StartRun();
        Capture(w).TogglePause();
        ListView(w)->selectRow(19);
        QTest::keyClick(ListView(w), Qt::Key_Delete);
        QCOMPARE(list.RowCount(), std::size_t(20));
        s.prompter->stopAnswer = StopAnswer::No;
        Capture(w).StopRun();
        QVERIFY(w.StopWorkersFor(30000));
        Capture(w).TogglePause();
    }

    // The view follows the row being worked on until the user scrolls away from it, and
    // again once the user scrolls back to it.
    void viewFollowsTheWorkingRow() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        w.OnToolbarButton(ToolbarButton::SingleItem);
        ItemList& list = Capture(w).List();
        for (int i = 1; i <= 300; ++i) list.AppendRow({"n", "", "", std::to_string(i)});
        ItemListView* view = ListView(w);
        view->Refresh();
        QTRY_VERIFY(view->viewport()->height() > 0);
        const auto seen = [view](int row) {
            const QRect cell = view->visualRect(view->model()->index(row, 0));
            return cell.top() >= 0 && cell.bottom() <= view->viewport()->height();
        };
        view->StartFollowing();
        view->FollowItem("150");
        QVERIFY(seen(149));
        view->verticalScrollBar()->setValue(0);  // the user looks at the top
        QVERIFY(!view->Following());
        view->FollowItem("160");
        QVERIFY(!seen(159));
        QVERIFY(seen(0));
        view->scrollTo(view->model()->index(159, 0));  // and back at the working row
        QVERIFY(view->Following());
        view->FollowItem("280");
        QVERIFY(seen(279));
    }

    // An added item is chosen and shown, the add is logged, and the address is selected so
    // that a paste replaces it.
    void anAddedItemIsSelectedShownAndLogged() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        w.OnToolbarButton(ToolbarButton::SingleItem);
        ItemList& list = Capture(w).List();
        for (int i = 0; i < 200; ++i) list.AppendRow({"n", "", "", "9" + std::to_string(i)});
        ListView(w)->Refresh();
        ListView(w)->selectRow(3);
        const auto& item = server_->Catalog().Items()[7];
        auto* box = Part<QLineEdit>(w, "addressBox");
        const QString address = QString::fromStdString(ItemAddress(item.id));
        box->setText(address);
        Capture(w).AddToList();
        QCOMPARE(list.RowCount(), std::size_t(201));
        QCOMPARE(list.SelectedRows(), std::vector<std::size_t>{200});
        const QModelIndex added = ListView(w)->model()->index(200, 0);
        const QRect cell = ListView(w)->visualRect(added);
        QVERIFY(cell.top() >= 0 && cell.bottom() <= ListView(w)->viewport()->height());
        QTRY_VERIFY(LogText(w).contains(Ui("已添加到列表：第 201 行 ID：") +
                                        QString::fromStdString(item.id)));
        QCOMPARE(box->selectedText(), address);
    }

    // The listing's label says how many pages were read and how many could not be, also when
    // the listing ends during a run.
    void listingLabelSaysPagesReadAndFailed() {
        ListingCollector::SetDefaultPacing(
            ListingPacing{{std::chrono::milliseconds(1), std::chrono::milliseconds(2)}});
        sandbox::SandboxOptions options = testsupport::SandboxDefaults();
        options.itemCount = 200;
        options.failingPage = 2;
        const std::unique_ptr<sandbox::SandboxServer> faulty = testsupport::StartSandbox(options);
        QVERIFY(faulty);
        Endpoints endpoints = testsupport::SandboxEndpoints(*faulty, 10);
        endpoints.mallHost = faulty->HostPort();
        SetCurrentEndpoints(endpoints);
        std::string shop;
        std::size_t most = 0;
        for (const auto& candidate : faulty->Catalog().Shops()) {
            const std::size_t count = faulty->Catalog().ItemsOf(candidate.host).size();
            if (count > most) {
                most = count;
                shop = candidate.host;
            }
        }
        QVERIFY(most > 20);  // two pages at least
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        // A run goes on while the listing reads.
        w.SetSavePath(home_->path() + QStringLiteral("/listing.csv"));
        const auto& item = faulty->Catalog().Items().front();
        Capture(w).List().AppendRow({item.title, item.price,
                                     "http://" + faulty->HostPort() + "/item.htm?id=" + item.id,
                                     item.id});
        Capture(w).StartRun();
        Capture(w).TogglePause();
        w.OnToolbarButton(ToolbarButton::Shop);
        Part<QLineEdit>(w, "addressBox")
            ->setText(QStringLiteral("http://%1:%2/")
                          .arg(QString::fromStdString(shop))
                          .arg(faulty->Port()));
        Capture(w).AddToList();
        const int total = Capture(w).Collector().CurrentRun().pageTotal;
        QVERIFY(total >= 2);
        QTRY_VERIFY_WITH_TIMEOUT(!Capture(w).Collector().Busy(), 30000);
        QTRY_COMPARE(
            Part<QLabel>(w, "listingStatusLabel")->text(),
            Ui("列表页读取完成：读取 %1 页，失败 1 页（共 %2 页）").arg(total - 1).arg(total));
        ListingCollector::SetDefaultPacing(ListingPacing());
        s.prompter->stopAnswer = StopAnswer::No;
        Capture(w).StopRun();
        QVERIFY(w.StopWorkersFor(30000));
        Capture(w).TogglePause();
        SetCurrentEndpoints(endpoints_);
    }

    // "只下载淘宝空间图片" means something only with "下载描述图片": it follows at once.
    void pictureSpaceBoxFollowsTheDescriptionBox() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        auto* description = Part<QCheckBox>(w, "downloadDescriptionPicturesCheck");
        auto* space = Part<QCheckBox>(w, "pictureSpaceOnlyCheck");
        SettingsPageWidget* settings = Part<SettingsPageWidget>(w, "settingsPage");
        for (const bool on : {true, false, true}) {
            description->setChecked(on);
            QCOMPARE(space->isEnabled(), on);
            QCOMPARE(settings->Page().taobaoSpaceOnly.enabled, on);
            QCOMPARE(settings->Live().Page().taobaoSpaceOnly.enabled, on);
        }
    }

    // No summary before the first run. After a stop the summary's counts are the progress
    // bar's, its title says the run was stopped, and the rows never reached say so; a paused
    // run says so and counts no time left.
    void stoppedRunSummaryAgreesWithTheBar() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        auto* summaryButton = Part<QPushButton>(w, "runSummaryButton");
        QVERIFY(!summaryButton->isEnabled());
        Capture(w).ShowSummary();
        QVERIFY(!Capture(w).LastSummary());

        QDir().mkpath(home_->path() + QStringLiteral("/stopped"));
        w.SetSavePath(home_->path() + QStringLiteral("/stopped/pkg.csv"));
        AppendCatalogRows(Capture(w).List(), 2);
        Capture(w).List().AppendRow({Gbk("不存在的宝贝"), "", ItemAddress("1"), "1"});
        AppendCatalogRows(Capture(w).List(), 57, 2);
        ListView(w)->Refresh();
        QSignalSpy ended(&w, &MainWindow::RunEnded);
        Capture(w).StartRun();
        QVERIFY(summaryButton->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(Capture(w).Job().Progress().finished >= 3, 30000);
        Capture(w).TogglePause();
        QTRY_VERIFY(Bar(w)->text().startsWith(Ui("已暂停 · ")));
        QVERIFY(!Bar(w)->text().contains(Ui("分钟")));
        s.prompter->stopAnswer = StopAnswer::Yes;
        Capture(w).StopRun();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QPointer<SummaryWindow> summary = Capture(w).LastSummary();
        QVERIFY(summary);
        QCOMPARE(summary->windowTitle(), Ui("复制已停止！"));
        const QString bar = Bar(w)->text();
        QVERIFY2(bar.startsWith(Ui("已停止 · ")), qPrintable(bar));
        const auto label = [&summary](const char* name) {
            return Part<QLabel>(*summary, name)->text();
        };
        const RunCounts counts = summary->Counts();
        QCOMPARE(NumberAfter(bar, Ui("完成")), counts.written);
        QCOMPARE(NumberAfter(bar, Ui("失败")), counts.failed);
        QCOMPARE(NumberAfter(bar, Ui("未处理")), counts.left);
        QCOMPARE(NumberAfter(label("summaryWritten"), Ui("成功下载：")), counts.written);
        QCOMPARE(NumberAfter(label("summaryFailed"), Ui("下载失败：")), counts.failed);
        QCOMPARE(NumberAfter(label("summaryNotReached"), Ui("未处理：")), counts.left);
        QCOMPARE(counts.written + counts.failed + counts.left, 60);
        QVERIFY(counts.failed >= 1);
        QVERIFY(counts.left > 0);
        QCOMPARE(counts.written, summary->SuccessCount());
        // The rows never reached say so; none of them is blank.
        ItemListModel* model = ListView(w)->Model();
        int notReached = 0;
        for (const ItemRow& row : Capture(w).List().Rows()) {
            const QString text = model->StatusText(row.id);
            QVERIFY2(!text.isEmpty(), row.id.c_str());
            if (text == Ui("未处理：运行已停止")) ++notReached;
        }
        QCOMPARE(notReached, counts.left);
        QVERIFY(w.StopWorkersFor(30000));
        Capture(w).TogglePause();
    }

    // A run that finishes no row for a while says which row it waits for, and since when.
    void aStallSaysWhatItWaitsFor() {
        sandbox::SandboxOptions options = testsupport::SandboxDefaults();
        options.latencyMs = 2500;
        const std::unique_ptr<sandbox::SandboxServer> slow = testsupport::StartSandbox(options);
        QVERIFY(slow);
        Endpoints endpoints = testsupport::SandboxEndpoints(*slow, 10);
        endpoints.mallHost = slow->HostPort();
        SetCurrentEndpoints(endpoints);
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        Capture(w).SetStallSeconds(1);
        w.SetSavePath(home_->path() + QStringLiteral("/stall.csv"));
        const auto& item = slow->Catalog().Items().front();
        Capture(w).List().AppendRow({item.title, item.price,
                                     "http://" + slow->HostPort() + "/item.htm?id=" + item.id,
                                     item.id});
        ListView(w)->Refresh();
        Capture(w).StartRun();
        const QString waiting =
            Ui("等待第 1 个宝贝（ID %1），自 ").arg(QString::fromStdString(item.id));
        QTRY_VERIFY_WITH_TIMEOUT(Bar(w)->text().contains(waiting), 10000);
        QVERIFY(!Bar(w)->text().contains(Ui("分钟")));
        s.prompter->stopAnswer = StopAnswer::No;
        Capture(w).StopRun();
        QVERIFY(w.StopWorkersFor(30000));
        SetCurrentEndpoints(endpoints_);
    }

    // Items written without some pictures stay findable after the run: which pictures and
    // why, from the summary and the capture page, and as a list file for another run.
    void itemsWithoutPicturesStayFindable() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        QDir().mkpath(home_->path() + QStringLiteral("/missing"));
        w.SetSavePath(home_->path() + QStringLiteral("/missing/pkg.csv"));
        // Items whose main or property pictures the host does not have.
        std::set<std::string> lacking;
        for (const auto& item : server_->Catalog().Items()) {
            bool lacks = false;
            for (const auto& p : item.itemImgs) lacks = lacks || sandbox::IsMissingPicture(p.url);
            for (const auto& p : item.propImgs) lacks = lacks || sandbox::IsMissingPicture(p.url);
            if (lacks) {
                lacking.insert(item.id);
                Capture(w).List().AppendRow(
                    {item.title, item.price, ItemAddress(item.id), item.id});
            }
            if (lacking.size() == 3) break;
        }
        QVERIFY(!lacking.empty());
        AppendCatalogRows(Capture(w).List(), 2);
        ListView(w)->Refresh();
        QSignalSpy ended(&w, &MainWindow::RunEnded);
        Capture(w).StartRun();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
        const std::vector<MissingPicturesItem>& items = Capture(w).ItemsWithoutPictures();
        std::set<std::string> found;
        for (const MissingPicturesItem& item : items) {
            found.insert(item.row.id);
            QVERIFY(!item.row.address.empty());
            QVERIFY(!item.pictures.empty());
            for (const MissingPicture& picture : item.pictures) {
                QVERIFY(picture.index >= 1 && picture.index <= picture.count);
                QVERIFY(!picture.cause.empty());
            }
        }
        QCOMPARE(found, lacking);
        // The box takes its lines through the event loop, so the line may follow the signal.
        QTRY_VERIFY(LogText(w).contains(Ui("个宝贝缺少部分图片")));

        // The summary counts them and opens their list.
        QPointer<SummaryWindow> summary = Capture(w).LastSummary();
        QVERIFY(summary);
        QCOMPARE(summary->Counts().withoutPictures, static_cast<int>(lacking.size()));
        QVERIFY(Bar(w)->text().contains(Ui("缺图片 %1").arg(lacking.size())));
        QTest::mouseClick(Part<QPushButton>(*summary, "showMissingPicturesButton"), Qt::LeftButton);
        QPointer<MissingPicturesWindow> shown = Capture(w).LastMissingPictures();
        QVERIFY(shown);
        auto* table = Part<QTableWidget>(*shown, "missingPicturesTable");
        QCOMPARE(table->rowCount(), static_cast<int>(lacking.size()));
        QVERIFY(table->item(0, 2)->text().contains(Ui("：")));
        shown->close();

        // From the capture page too, and exported as a list file another run imports.
        auto* button = Part<QPushButton>(w, "missingPicturesButton");
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(Capture(w).LastMissingPictures());
        const QString file = home_->path() + QStringLiteral("/missing/again.txt");
        s.prompter->paths = {file};
        QTest::mouseClick(
            Part<QPushButton>(*Capture(w).LastMissingPictures(), "exportMissingPicturesButton"),
            Qt::LeftButton);
        QCOMPARE(s.prompter->Texts().back(), Ui("宝贝列表已经成功导出！"));
        const ListFileRead read = ReadListFile(Native(file));
        QVERIFY(read.opened);
        std::set<std::string> exported;
        for (const ItemRow& row : read.content.rows) exported.insert(row.id);
        QCOMPARE(exported, lacking);
        QVERIFY(w.StopWorkersFor(30000));
    }
};

}  // namespace tessaloom

QObject* MakeWorkListTest() { return new tessaloom::WorkListTest; }

#include "work_list_test.moc"
