// The desktop window driven as a user would: toolbar, prompts, save path, settings, list
// commands, a whole run against the sandbox with pause and stop, leaving, and start-up.
#include "main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <string>

#include "app/endpoints.h"
#include "app/ini_file.h"
#include "app/program_folder.h"
#include "appearance.h"
#include "banner_toolbar.h"
#include "capture_page.h"
#include "common/sandbox_fixture.h"
#include "dialogs.h"
#include "gui_text.h"
#include "item_list_view.h"
#include "listing/list_file.h"
#include "package/package_file.h"
#include "prompter.h"
#include "scripted_prompter.h"
#include "settings_page.h"
#include "startup.h"
#include "support/file_io.h"
#include "support/gbk_text.h"
#include "translations.h"

namespace tessaloom {
namespace {

// The window's parts, found by their object names as a user finds them by their captions.
template <class T>
T* Part(const QObject& window, const char* name) {
    // findChild searches all descendants by object name. A missing part ends the whole process
    // through qFatal, so no caller ever receives null; a renamed widget fails loudly here instead
    // of crashing a later line.
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr)
        qFatal("the window has no %s named %s", T::staticMetaObject.className(), name);
    return found;
}
SettingsPageWidget* SettingsPageOf(const MainWindow& w) {
    return Part<SettingsPageWidget>(w, "settingsPage");
}
ItemListView* ListView(const MainWindow& w) { return Part<ItemListView>(w, "itemList"); }
QLineEdit* AddressBox(const MainWindow& w) { return Part<QLineEdit>(w, "addressBox"); }
QLineEdit* SavePathBox(const MainWindow& w) { return Part<QLineEdit>(w, "savePathBox"); }
QPlainTextEdit* LogBox(const MainWindow& w) { return Part<QPlainTextEdit>(w, "logBox"); }
QLabel* CountLabel(const MainWindow& w) { return Part<QLabel>(w, "itemCountLabel"); }
QPushButton* GenerateButton(const MainWindow& w) { return Part<QPushButton>(w, "generateButton"); }
QPushButton* PauseButton(const MainWindow& w) { return Part<QPushButton>(w, "pauseButton"); }
QPushButton* StopButton(const MainWindow& w) { return Part<QPushButton>(w, "stopButton"); }
QProgressBar* RunProgressBar(const MainWindow& w) {
    return Part<QProgressBar>(w, "runProgressBar");
}
BannerToolbar* Toolbar(const MainWindow& w) { return Part<BannerToolbar>(w, "bannerToolbar"); }
// Returning a reference is sound because Part never returns null.
CapturePage& Capture(const MainWindow& w) { return *Part<CapturePage>(w, "capturePage"); }

QString LogText(const MainWindow& window) { return LogBox(window)->toPlainText(); }

// Turns a Qt path into the local 8-bit file-name encoding, the form that SetProgramFolder,
// ReadWholeFile and the list and package readers take.
std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// One sandbox server and one temporary program folder serve every slot. Each slot starts its own
// window through Start, with a ScriptedPrompter that answers the window's questions and records
// its messages and opened addresses.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase with 120 items and 2 ms latency, and destroyed in
    // cleanupTestCase; the slots share its catalogue.
    std::unique_ptr<sandbox::SandboxServer> server_;
    std::unique_ptr<QTemporaryDir> home_;
    // The endpoints of the shared server; init restores them because some slots point the window
    // at a server of their own.
    Endpoints sandboxEndpoints_;

    // The prompter is shared with the window, so the test scripts its answers (paths, exit, stop,
    // package questions) and reads back what the window asked or showed; ok is the start-up
    // sequence's result.
    struct Started {
        std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
        std::unique_ptr<MainWindow> window;
        bool ok = false;
    };

    // The window is built with the prompter before the start-up sequence runs. A splash hold of 0
    // and no processor binding keep every start immediate.
    Started Start() {
        Started started;
        started.window = std::make_unique<MainWindow>(started.prompter);
        SplashWindow splash;
        StartupOptions options;
        options.splashHoldMs = 0;
        options.bindProcessor = false;
        started.ok = RunStartupSequence(*started.window, splash, options);
        return started;
    }

    std::string ItemAddress(const std::string& id) const {
        // The sandbox's item page address for an item number, as a listing would hand it to the
        // list.
        return "http://" + server_->HostPort() + "/item.htm?id=" + id;
    }

    // Rows of the catalogue as a listing would give them.
    // The first `count` items of the catalogue, leaving out those of `otherThanShop`.
    void AppendCatalogRows(ItemList& list, int count, const std::string& otherThanShop = {}) const {
        // Only appended rows count toward `count`; rows skipped for their shop do not, and a short
        // catalogue gives fewer rows than asked for.
        int appended = 0;
        for (const auto& item : server_->Catalog().Items()) {
            if (appended == count) break;
            if (!otherThanShop.empty() && item.shopHost == otherThanShop) continue;
            // Row fields in list order: name, price, address, item number.
            list.AppendRow({item.title, item.price, ItemAddress(item.id), item.id});
            ++appended;
        }
    }

private slots:
    void initTestCase() {
        // The temporary folder is removed with the object, at the end of the case.
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid());
        // Options, the window's settings, the work file, the spreadsheet and the default save path
        // all land in this folder.
        SetProgramFolder(Native(home_->path()));
        sandbox::SandboxOptions options = testsupport::SandboxDefaults();
        options.itemCount = 120;
        options.latencyMs = 2;
        server_ = testsupport::StartSandbox(options);
        QVERIFY(server_);
        sandboxEndpoints_ = testsupport::SandboxEndpoints(*server_, 10);
        // Mall addresses point at the same sandbox host and port.
        sandboxEndpoints_.mallHost = server_->HostPort();
    }

    void init() {
        // Restored for every slot, as some slots switch the endpoints to another server.
        SetCurrentEndpoints(sandboxEndpoints_);
        // Without the options file each window starts from the defaults a fresh folder gives.
        QFile::remove(home_->path() + QStringLiteral("/options/options.ini"));
        // Every test starts from an empty list, not from the work an earlier one left.
        QFile::remove(home_->path() + QStringLiteral("/window-work.txt"));
    }

    void cleanupTestCase() { server_.reset(); }

    void startsOnTheStartPageWithTheDefaultSavePath() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        QCOMPARE(w.windowTitle(), QStringLiteral("Tessaloom V3.20"));
        QCOMPARE(w.CurrentPage(), Page::Start);
        QCOMPARE(w.Mode(), CaptureMode::NoMode);
        QCOMPARE(Toolbar(w)->ButtonCount(), 7);
        const QString path = SavePathBox(w)->text();
        // The default path is home + "/csv" + a name + ".csv". The base name drops the folder, its
        // slash and the four-character extension: "/h/csv7.csv" gives base "csv7" and folder
        // "/h/".
        const QString prefix = home_->path() + QStringLiteral("/csv");
        QVERIFY2(path.startsWith(prefix) && path.endsWith(QStringLiteral(".csv")),
                 qPrintable(path));
        QCOMPARE(QString::fromStdString(Capture(w).OutputBaseName()),
                 path.mid(home_->path().size() + 1).chopped(4));
        QCOMPARE(QString::fromStdString(Capture(w).OutputFolder()),
                 home_->path() + QStringLiteral("/"));
        // Four credentials: no news notice; the settings page as a first start shows it.
        QVERIFY(s.prompter->messages.empty());
        const SettingsPage page = SettingsPageOf(w)->Page();
        QVERIFY(!page.downloadDescriptionPictures.checked);
        QVERIFY(!page.taobaoSpaceOnly.enabled);
        // Index 2 is the failure policy a fresh folder selects.
        QCOMPARE(page.failurePolicyIndex, 2);
        // A fresh program folder changes no price and no stock.
        QCOMPARE(page.pricePercent, std::string("100"));
        QCOMPARE(page.stockValue, std::string("100"));
        QCOMPARE(page.selectedLayout, PackageLayout::Version5);

        // The start page's animated picture opens the configuration endpoint's news page.
        w.OpenNews();
        // The prompter records every address handed to the desktop; the news page is the
        // configuration server's base address + "/news.html".
        QCOMPARE(s.prompter->opened.back(), QUrl(QString::fromStdString(server_->BaseAddress()) +
                                                 QStringLiteral("/news.html")));
        QCOMPARE(w.CurrentPage(), Page::Start);
    }

    void toolbarSwitchesModesPagesAndPrompts() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        QLineEdit* box = AddressBox(w);

        // Before a mode is chosen an emptied box stays empty when the focus leaves it.
        box->clear();
        // The event is sent directly, so the box need not hold the focus; with no mode chosen
        // there is no prompt to put back.
        QFocusEvent leave(QEvent::FocusOut);
        QApplication::sendEvent(box, &leave);
        QVERIFY(box->text().isEmpty());

        // A real click on the toolbar's second button.
        QSignalSpy clicked(Toolbar(w), &BannerToolbar::ButtonClicked);
        // A real click through the toolbar's mouse handling, so both the signal and the window's
        // reaction to it are checked.
        QTest::mouseClick(Toolbar(w), Qt::LeftButton, {}, Toolbar(w)->ButtonRect(2).center());
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(w.CurrentPage(), Page::Capture);
        QCOMPARE(w.Mode(), CaptureMode::SingleItem);
        QCOMPARE(w.AddressLabel(), Ui("宝贝地址："));
        // Choosing a mode replaces the box's text with that mode's prompt.
        QCOMPARE(box->text(), Ui("请输入宝贝地址"));
        QVERIFY(w.StripExplanation().startsWith(Ui("【单个模式】")));

        box->setText(QStringLiteral("http://example.invalid/item.htm?id=1"));
        // Choosing the mode that is already current leaves typed text alone.
        w.OnToolbarButton(ToolbarButton::SingleItem);
        QCOMPARE(box->text(), QStringLiteral("http://example.invalid/item.htm?id=1"));

        // A different mode replaces even an address with its own prompt.
        w.OnToolbarButton(ToolbarButton::CategoryList);
        QCOMPARE(box->text(), Ui("请输入列表地址"));
        QCOMPARE(w.AddressLabel(), Ui("列表地址："));
        QTest::mouseClick(box, Qt::LeftButton);
        // A click into the box removes the prompt, and leaving it empty puts the prompt back.
        QVERIFY(box->text().isEmpty());
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(box, &out);
        QCOMPARE(box->text(), Ui("请输入列表地址"));

        w.OnToolbarButton(ToolbarButton::Shop);
        QCOMPARE(w.AddressLabel(), Ui("店铺地址："));
        QCOMPARE(box->text(), Ui("请输入店铺地址"));

        const struct {
            ToolbarButton button;
            Page page;
        } pages[] = {{ToolbarButton::StartPage, Page::Start},
                     {ToolbarButton::Settings, Page::Settings},
                     {ToolbarButton::Help, Page::Help}};
        for (const auto& entry : pages) {
            w.OnToolbarButton(entry.button);
            QCOMPARE(w.CurrentPage(), entry.page);
            // The page buttons change only the page; the capture mode stays Shop.
            QCOMPARE(w.Mode(), CaptureMode::Shop);
        }
        QCOMPARE(box->text(), Ui("请输入店铺地址"));
    }

    void savePathChangeAndRejection() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        const QString before = SavePathBox(w)->text();

        // An empty path from the prompter stands for a cancelled dialog and changes nothing.
        s.prompter->paths = {QString()};  // cancelled
        Capture(w).ChangeSavePath();
        QCOMPARE(SavePathBox(w)->text(), before);

        s.prompter->paths = {QStringLiteral("/out/data")};
        Capture(w).ChangeSavePath();
        // ".csv" is appended to a path without it, and the path splits at the last slash:
        // "/out/data" gives base "data" and folder "/out/".
        QCOMPARE(SavePathBox(w)->text(), QStringLiteral("/out/data.csv"));
        QCOMPARE(Capture(w).OutputBaseName(), std::string("data"));
        QCOMPARE(Capture(w).OutputFolder(), std::string("/out/"));

        s.prompter->paths = {QStringLiteral("/out/my.dir/data")};
        Capture(w).ChangeSavePath();
        // A dot in a folder name is refused: the box is emptied, not kept, and the prompter holds
        // exactly one message.
        QVERIFY(SavePathBox(w)->text().isEmpty());
        QCOMPARE(s.prompter->Texts(), QStringList{Ui("请检查文件名是否正确！")});
        QCOMPARE(s.prompter->messages.back().title, Ui("提示"));
    }

    void settingsRoundTripThroughTheWidgets() {
        // The options file the settings page writes, inside the program folder.
        const std::string ini = Native(home_->path()) + "/options/options.ini";
        {
            Started s = Start();
            QVERIFY(s.ok);
            SettingsPageWidget* page = SettingsPageOf(*s.window);
            // The controls are looked up by object name within the settings page.
            const auto find = [&](const char* name) {
                return page->findChild<QWidget*>(QString::fromLatin1(name));
            };
            auto* download = qobject_cast<QCheckBox*>(find("downloadDescriptionPicturesCheck"));
            auto* policy = qobject_cast<QComboBox*>(find("pictureFailurePolicyCombo"));
            auto* percent = qobject_cast<QLineEdit*>(find("pricePercentBox"));
            auto* from2 = qobject_cast<QLineEdit*>(find("replaceFromBox2"));
            auto* to2 = qobject_cast<QLineEdit*>(find("replaceToBox2"));
            auto* layout4 = qobject_cast<QRadioButton*>(find("layout4Radio"));
            // qobject_cast gives null for a widget of another class, so this also checks each
            // control's type.
            QVERIFY(download && policy && percent && from2 && to2 && layout4);

            // The running job sees the controls at once, saved or not.
            percent->setText(QStringLiteral("120"));
            // Live reflects the controls before any save.
            QCOMPARE(page->Live().Page().pricePercent, std::string("120"));

            // Index -1 means no policy is chosen; saving then only shows a message.
            policy->setCurrentIndex(-1);
            QTest::mouseClick(page->SaveButton(), Qt::LeftButton);
            QCOMPARE(s.prompter->Texts().back(), Ui("请设置图片下载失败处理方式"));

            download->setChecked(true);
            // Index 1 is the Delete policy, as the check below confirms.
            policy->setCurrentIndex(1);
            from2->setText(QStringLiteral("A"));
            to2->setText(Ui("乙"));
            layout4->setChecked(true);
            QTest::mouseClick(page->SaveButton(), Qt::LeftButton);
            QCOMPARE(s.prompter->Texts().back(), Ui("已经保存！"));
            QCOMPARE(page->Program().packageLayout, PackageLayout::Version4);
            QCOMPARE(page->Program().pictureMode, PictureMode::AllDescriptionPictures);
            QCOMPARE(page->Program().pictureFailurePolicy, PictureFailurePolicy::Delete);
        }
        // The file as the listing manager's users know it: the second target under "to3".
        QCOMPARE(ReadIniString(ini, "REPLACE", "2"), std::string("A"));
        // Gbk converts to the file's byte encoding, so the comparison is byte for byte.
        QCOMPARE(ReadIniString(ini, "REPLACE", "to3"), Gbk("乙"));
        QCOMPARE(ReadIniString(ini, "DL_PIC", "download"), Gbk("真"));
        QCOMPARE(ReadIniString(ini, "SAVE", "type"), std::string("4"));

        Started again = Start();
        QVERIFY(again.ok);
        // A second start reads the saved file. The percent is 120 because the box still held it at
        // the second save.
        const SettingsPage loaded = SettingsPageOf(*again.window)->Page();
        QVERIFY(loaded.downloadDescriptionPictures.checked);
        // Enabled here, where a fresh folder left it disabled while description pictures were off.
        QVERIFY(loaded.taobaoSpaceOnly.enabled);
        QCOMPARE(loaded.failurePolicyIndex, 1);
        QCOMPARE(loaded.pricePercent, std::string("120"));
        // Index 1 is the second replacement target, the one written under "to3".
        QCOMPARE(loaded.replaceTo[1], Gbk("乙"));
        QCOMPARE(loaded.selectedLayout, PackageLayout::Version4);
        QCOMPARE(SettingsPageOf(*again.window)->Program().packageLayout, PackageLayout::Version4);
    }

    void listImportExportDeleteAndCopy() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        // The list model is changed directly, so Refresh is needed before the view and count label
        // show the rows.
        ItemList& list = Capture(w).List();
        list.AppendRow({Gbk("甲 衬衫"), "10.00", "http://a.example/1", "1"});
        list.AppendRow({Gbk("乙 长裙"), "", "http://a.example/2", "2"});
        list.AppendRow({Gbk("丙"), "3.50", "http://a.example/3", "3"});
        ListView(w)->Refresh();
        QCOMPARE(CountLabel(w)->text(), QStringLiteral("3"));

        // Nothing selected: copying puts empty text on the clipboard.
        QApplication::clipboard()->setText(QStringLiteral("old"));
        Capture(w).CopyItemName();
        QCOMPARE(QApplication::clipboard()->text(), QString());

        const QString file = home_->path() + QStringLiteral("/list.txt");
        s.prompter->paths = {file};
        Capture(w).ExportList();
        QCOMPARE(s.prompter->Texts().back(), Ui("宝贝列表已经成功导出！"));
        // The exported file is read back with the list reader, and its rows are the ones the
        // import is compared with later.
        const ListFileRead read = ReadListFile(Native(file));
        QVERIFY(read.opened);
        QCOMPARE(read.content.rows.size(), std::size_t(3));

        // With the second row selected, copying takes its address and deleting it moves the third
        // row up to index 1.
        ListView(w)->selectRow(1);
        Capture(w).CopyItemAddress();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("http://a.example/2"));
        Capture(w).DeleteSelected();
        QCOMPARE(list.RowCount(), std::size_t(2));
        QCOMPARE(list.GetCell(1, ItemColumn::Name), Gbk("丙"));
        QCOMPARE(CountLabel(w)->text(), QStringLiteral("2"));

        Capture(w).ClearList();
        QCOMPARE(CountLabel(w)->text(), QStringLiteral("0"));

        s.prompter->paths = {file};
        Capture(w).ImportList();
        QCOMPARE(s.prompter->messages.back().title, Ui("温馨提示："));
        QCOMPARE(s.prompter->messages.back().text, Ui("已经成功导入宝贝列表！"));
        // The import restores exactly the exported rows, and the view shows row 1's name decoded
        // back to text.
        QCOMPARE(list.Rows(), read.content.rows);
        QCOMPARE(CountLabel(w)->text(), QStringLiteral("3"));
        QCOMPARE(ListView(w)->model()->data(ListView(w)->model()->index(1, 0)).toString(),
                 Ui("乙 长裙"));

        // The list as a spreadsheet in the program folder, handed to the desktop; without a
        // handler the user is told where the file is.
        Capture(w).OpenAsSpreadsheet();
        // The spreadsheet has a fixed name in the program folder.
        const QString sheet = home_->path() + QStringLiteral("/temp.xls");
        QVERIFY(QFile::exists(sheet));
        QCOMPARE(s.prompter->opened.back(), QUrl::fromLocalFile(sheet));
        // With the desktop refusing the file, exactly one message is shown, and it contains the
        // sheet's path.
        s.prompter->desktopHandles = false;
        const std::size_t told = s.prompter->messages.size();
        Capture(w).OpenAsSpreadsheet();
        QCOMPARE(s.prompter->messages.size(), told + 1);
        QVERIFY(s.prompter->messages.back().text.contains(sheet));
        s.prompter->desktopHandles = true;

        // Only web addresses go to the browser.
        ListView(w)->selectRow(0);
        Capture(w).OpenItemInBrowser();
        QCOMPARE(s.prompter->opened.back(), QUrl(QStringLiteral("http://a.example/1")));
        // A row whose address is a local file address, never handed to the browser.
        list.AppendRow({"x", "", "file:///etc/passwd", "4"});
        ListView(w)->Refresh();
        // Clearing first leaves row 3 as the only selected row.
        ListView(w)->clearSelection();
        ListView(w)->selectRow(3);
        const std::size_t openedBefore = s.prompter->opened.size();
        Capture(w).OpenItemInBrowser();
        QCOMPARE(s.prompter->opened.size(), openedBefore);

        // An empty list exports nothing and asks nothing.
        Capture(w).ClearList();
        // An empty list neither opens the path dialog nor writes the file.
        const std::size_t asked = s.prompter->messages.size();
        s.prompter->paths = {home_->path() + QStringLiteral("/never.txt")};
        Capture(w).ExportList();
        QCOMPARE(s.prompter->messages.size(), asked);
        QVERIFY(!QFile::exists(home_->path() + QStringLiteral("/never.txt")));
    }

    void spreadsheetFailuresAreToldReadably() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        const QString sheet = home_->path() + QStringLiteral("/temp.xls");

        // A folder in the file's place: the file cannot be written, and the user is told where.
        QFile::remove(sheet);
        // A folder at the sheet's path makes the write fail; it is removed again before the
        // message is checked.
        QVERIFY(QDir().mkpath(sheet));
        Capture(w).List().AppendRow({Gbk("甲"), "1.00", "http://a.example/1", "1"});
        Capture(w).OpenAsSpreadsheet();
        QVERIFY(QDir().rmdir(sheet));
        // The message is a fixed prefix followed by the sheet's path.
        QCOMPARE(s.prompter->Texts().back(), Ui("无法写入表格文件：") + sheet);

        // More rows than a sheet holds: the reason, in the user's language.
        Capture(w).List().Clear();
        // 65536 rows, one more than the sheet's limit of 65535.
        for (int i = 0; i < 65536; ++i) Capture(w).List().AppendRow({"n", "", "", "1"});
        Capture(w).OpenAsSpreadsheet();
        QCOMPARE(s.prompter->Texts().back(),
                 Ui("宝贝列表有 65536 行，表格文件最多容纳 65535 行！"));
        // The row count is refused before anything is written or opened.
        QVERIFY(!QFile::exists(sheet));
        QVERIFY(s.prompter->opened.empty());
    }

    // On a fresh install the program folder does not exist: every file the window writes there
    // makes its folder first.
    void filesOnAFreshProgramFolder() {
        // Two levels that do not exist yet below the temporary folder.
        const QString fresh = home_->path() + QStringLiteral("/fresh/program");
        SetProgramFolder(Native(fresh));
        // The destructor restores the program folder even when a failed QVERIFY returns from the
        // slot early, so later slots keep using the shared folder.
        struct Restore {
            std::string folder;
            ~Restore() { SetProgramFolder(folder); }
        } restore{Native(home_->path())};
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;

        // "用EXCEL打开宝贝列表": the sheet is written and handed to the desktop.
        QVERIFY(QDir(home_->path() + QStringLiteral("/fresh")).removeRecursively());
        Capture(w).List().AppendRow({Gbk("甲"), "1.00", "http://a.example/1", "1"});
        Capture(w).OpenAsSpreadsheet();
        const QString sheet = fresh + QStringLiteral("/temp.xls");
        QVERIFY2(QFile::exists(sheet), qPrintable(s.prompter->Texts().join(QLatin1Char('|'))));
        // No message means the write and the hand-off both succeeded.
        QVERIFY(s.prompter->messages.empty());
        QCOMPARE(s.prompter->opened.back(), QUrl::fromLocalFile(sheet));

        // The options file and the window's own settings.
        QVERIFY(QDir(home_->path() + QStringLiteral("/fresh")).removeRecursively());
        SettingsPageOf(w)->Save();
        QCOMPARE(s.prompter->Texts().back(), Ui("已经保存！"));
        QVERIFY(QFile::exists(fresh + QStringLiteral("/options/options.ini")));
        QVERIFY(QDir(home_->path() + QStringLiteral("/fresh")).removeRecursively());
        s.prompter->exitAnswer = true;
        // With the exit answered yes, leaving writes the window's settings file, again into a
        // missing folder.
        w.RequestExit();
        QVERIFY(QFile::exists(fresh + QStringLiteral("/window.ini")));
    }

    void viewSelectionKeepsWorkerMarksAndTakesDroppedFiles() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        ItemList& list = Capture(w).List();
        for (int i = 0; i < 4; ++i) {
            list.AppendRow({"n" + std::to_string(i), "", "", std::to_string(i)});
        }
        ListView(w)->Refresh();
        // A worker marks row 0; before the view has caught up, the user picks row 2.
        list.SelectRow(0);
        ListView(w)->selectRow(2);
        QCOMPARE(list.SelectedRows(), (std::vector<std::size_t>{0, 2}));
        // The view catches up with both rows after its own update.
        QTRY_COMPARE(ListView(w)->selectionModel()->selectedRows().size(), 2);

        // A list file dropped on the list is imported.
        const QString file = home_->path() + QStringLiteral("/dropped.txt");
        // A one-row list file to drop.
        QVERIFY(WriteListFile(Native(file), {{Gbk("拖入"), "9.9", "http://a.example/9", "9"}}));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});
        QWidget* target = ListView(w)->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
        // The drop only counts after the drag-enter is accepted, as Qt's drag protocol requires.
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        // The dropped file replaces the four rows with its one row.
        QCOMPARE(list.RowCount(), std::size_t(1));
        QCOMPARE(list.GetCell(0, ItemColumn::Name), Gbk("拖入"));
        QCOMPARE(s.prompter->messages.back().title, Ui("温馨提示："));
    }

    void singleItemAddedThroughTheAddressBox() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.OnToolbarButton(ToolbarButton::SingleItem);
        // The fourth catalogue item; any known item would do.
        const auto& item = server_->Catalog().Items()[3];
        AddressBox(w)->setText(QString::fromStdString(ItemAddress(item.id)));
        // AddToList reads the box's address and adds the item with its number.
        Capture(w).AddToList();
        QCOMPARE(Capture(w).List().RowCount(), std::size_t(1));
        QCOMPARE(Capture(w).List().GetCell(0, ItemColumn::Id), item.id);
        // The count label updates after the add, hence the wait.
        QTRY_COMPARE(CountLabel(w)->text(), QStringLiteral("1"));

        // A prompt left in the box is no address: the mode's line says so, nothing is added.
        const struct {
            ToolbarButton button;
            const char* line;
        } prompts[] = {
            {ToolbarButton::SingleItem, "  地址输入不正确，未识别到宝贝！"},
            {ToolbarButton::CategoryList, "  分类地址输入不正确，未识别到宝贝！"},
            {ToolbarButton::Shop, "  店铺地址输入不正确，未识别到宝贝！"},
        };
        for (const auto& prompt : prompts) {
            w.OnToolbarButton(prompt.button);
            AddressBox(w)->clear();
            QFocusEvent leave(QEvent::FocusOut);
            // Emptying the box and leaving it puts the mode's prompt back, so AddToList sees the
            // prompt, not an address.
            QApplication::sendEvent(AddressBox(w), &leave);
            QVERIFY(AddressBox(w)->text().startsWith(Ui("请输入")));
            Capture(w).AddToList();
            // The line is mode-specific; the log's last 60 characters are printed on failure.
            QTRY_VERIFY2(LogText(w).endsWith(Ui(prompt.line)), qPrintable(LogText(w).right(60)));
            QCOMPARE(Capture(w).List().RowCount(), std::size_t(1));
            // Each pass then checks only the line it wrote.
            LogBox(w)->clear();
        }
    }

    // After "添加到列表" the keyboard still types into the address box, never into the save path.
    void focusStaysInTheAddressBoxAfterAdding() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        w.activateWindow();
        // Focus only goes to widgets of the active window; without this wait every focus check
        // below would fail.
        QVERIFY(QTest::qWaitForWindowActive(&w, 30000));
        w.OnToolbarButton(ToolbarButton::SingleItem);
        auto* add = w.findChild<QPushButton*>(QStringLiteral("addButton"));
        QVERIFY(add);
        const QString savePath = SavePathBox(w)->text();
        const auto& items = server_->Catalog().Items();

        // By the button, and by Enter in the box.
        for (int i = 0; i < 2; ++i) {
            QLineEdit* box = AddressBox(w);
            box->setFocus();
            QTRY_VERIFY(box->hasFocus());
            box->setText(
                QString::fromStdString(ItemAddress(items[static_cast<std::size_t>(i)].id)));
            if (i == 0) {
                QTest::mouseClick(add, Qt::LeftButton);
            } else {
                QTest::keyClick(box, Qt::Key_Return);
            }
            QTRY_COMPARE(Capture(w).List().RowCount(), std::size_t(i + 1));
            QTRY_VERIFY(box->hasFocus());
            QCOMPARE(QApplication::focusWidget(), box);
            box->clear();
            // Typing into whatever has the focus must reach the address box, while the save path
            // stays as it was.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
            QCOMPARE(box->text(), QStringLiteral("ab"));
            QCOMPARE(SavePathBox(w)->text(), savePath);
        }
    }

    void wholeRunFromTheButtonToTheSummary() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        const QString savePath = home_->path() + QStringLiteral("/run/whole.csv");
        // The folder is made before the path is set, so the package can be written into it.
        QDir().mkpath(home_->path() + QStringLiteral("/run"));
        w.SetSavePath(savePath);
        AppendCatalogRows(Capture(w).List(), 12);
        // A row with no item number; it leaves the run's item total at 12 and is named in the log
        // line below.
        Capture(w).List().AppendRow({Gbk("没有编号"), "", "", ""});
        ListView(w)->Refresh();

        QSignalSpy ended(&w, &MainWindow::RunEnded);
        QTest::mouseClick(GenerateButton(w), Qt::LeftButton);
        // While the run goes only pause and stop are available.
        QVERIFY(!GenerateButton(w)->isEnabled());
        QVERIFY(PauseButton(w)->isEnabled());
        QVERIFY(StopButton(w)->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);

        // QPointer becomes null when the summary window is deleted.
        QPointer<SummaryWindow> summary = Capture(w).LastSummary();
        QVERIFY(summary);
        QCOMPARE(summary->ItemTotal(), 12);
        QCOMPARE(summary->SuccessCount() + summary->FailureCount(), 12);
        // The explanation button is shown only when something failed.
        QCOMPARE(summary->WhyButton()->isVisibleTo(summary), summary->FailureCount() != 0);
        QVERIFY(GenerateButton(w)->isEnabled());
        QVERIFY(!PauseButton(w)->isEnabled());
        QVERIFY(!StopButton(w)->isEnabled());

        // Finished rows leave the list; the package holds one row each after the header.
        QTRY_COMPARE(CountLabel(w)->text(), QString::number(12 - summary->SuccessCount()));
        QCOMPARE(RunProgressBar(w)->value(), 12);
        std::string package;
        QVERIFY(ReadWholeFile(Native(savePath), package));
        int lines = 0;
        // Counts CR LF pairs; stepping past each pair keeps one from being counted twice.
        for (std::size_t at = 0; (at = package.find("\r\n", at)) != std::string::npos; at += 2)
            ++lines;
        // At least one line per successful row plus three more, with room for more since a quoted
        // value may hold line breaks.
        QVERIFY(lines >= summary->SuccessCount() + 3);
        QTRY_VERIFY(LogText(w).contains(Ui(" 文件写成功！")));
        QVERIFY(LogText(w).contains(Ui("去除空ID宝贝【实际宝贝数量为12  个宝贝】")));
        // A folder named after the package's base name is made beside it.
        QVERIFY(QDir(home_->path() + QStringLiteral("/run/whole")).exists());
    }

    // The status column: every row of the run waits when it starts; afterwards the failed rows
    // stay with their cause, the whole of it in the tooltip. The columns fit the window.
    void statusColumnAfterARunWithFailures() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        w.OnToolbarButton(ToolbarButton::SingleItem);
        QDir().mkpath(home_->path() + QStringLiteral("/status"));
        w.SetSavePath(home_->path() + QStringLiteral("/status/pkg.csv"));
        AppendCatalogRows(Capture(w).List(), 6);
        // Item numbers the marketplace does not know: the gateway refuses them.
        Capture(w).List().AppendRow({Gbk("不存在的宝贝"), "", ItemAddress("1"), "1"});
        Capture(w).List().AppendRow({Gbk("另一个"), "", ItemAddress("2"), "2"});
        ListView(w)->Refresh();
        ItemListModel* model = ListView(w)->Model();
        const int status = static_cast<int>(ListColumn::Status);
        QCOMPARE(model->headerData(status, Qt::Horizontal, Qt::DisplayRole).toString(), Ui("状态"));

        // Name, price, address, item number and state all within the list's width.
        QHeaderView* header = ListView(w)->horizontalHeader();
        // The section positions only mean something once the viewport has its width.
        QTRY_VERIFY(ListView(w)->viewport()->width() > 0);
        for (int c = 0; c < kListColumnCount; ++c) {
            // Each column must start at or after 0 and end within the viewport's width.
            const int left = header->sectionViewportPosition(c);
            QVERIFY2(left >= 0 && left + header->sectionSize(c) <= ListView(w)->viewport()->width(),
                     qPrintable(QString::number(c)));
        }
        QVERIFY(header->sectionSize(static_cast<int>(ListColumn::Name)) >= 80);
        QVERIFY(ListView(w)->itemDelegateForColumn(static_cast<int>(ListColumn::Address)) !=
                nullptr);

        QSignalSpy ended(&w, &MainWindow::RunEnded);
        Capture(w).StartRun();
        for (int r = 0; r < 8; ++r) {
            // StartRun marks all eight rows before any worker result has arrived.
            QCOMPARE(model->data(model->index(r, status), Qt::DisplayRole).toString(), Ui("等待"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
        // The third argument of RunEnded, here 2, is the failure count.
        QCOMPARE(ended.front().at(2).toInt(), 2);
        QTRY_COMPARE(CountLabel(w)->text(), QStringLiteral("2"));
        const RunSummary summary = Capture(w).Job().Summary();
        // After the run the two failed rows are rows 0 and 1. Each row's cause is found by
        // searching the summary's failure groups for its item number.
        for (int r = 0; r < 2; ++r) {
            const ItemRow* row = model->Row(r);
            QVERIFY(row != nullptr);
            QString cause;
            for (const FailureGroup& group : summary.failures) {
                for (const std::string& number : group.itemNumbers) {
                    if (number == row->id) cause = FromGbk(group.cause);
                }
            }
            QVERIFY2(!cause.isEmpty(), row->id.c_str());
            const QModelIndex cell = model->index(r, status);
            // The cell shows a prefix and the cause, and the tooltip the cause alone.
            QCOMPARE(model->data(cell, Qt::DisplayRole).toString(), Ui("失败：") + cause);
            QCOMPARE(model->data(cell, Qt::ToolTipRole).toString(), cause);
        }
        // A row done without some of its pictures says how many.
        model->SetStatus("1", {RowState::Done, {}, 2});
        QCOMPARE(model->StatusText("1"), Ui("完成，缺少 2 张图片"));
        model->SetStatus("1", {RowState::Running, {}, 0});
        QCOMPARE(model->StatusText("1"), Ui("正在生成"));
        // Waits up to 30 s for the worker threads to end; true once they have.
        QVERIFY(w.StopWorkersFor(30000));

        // The widths are remembered with the window.
        header->resizeSection(static_cast<int>(ListColumn::Id), 123);
        s.prompter->exitAnswer = true;
        w.RequestExit();
        Started again = Start();
        QVERIFY(again.ok);
        QCOMPARE(ListView(*again.window)
                     ->horizontalHeader()
                     ->sectionSize(static_cast<int>(ListColumn::Id)),
                 123);
    }

    // The progress bar is as wide as the list and says where the run stands; every button says
    // what it does.
    void progressBarAndButtonsSayWhatTheyAre() {
        // The fifth argument 90 shows as an estimate of 2 minutes and 0 still as 1 minute, while
        // -1 leaves the estimate out.
        QCOMPARE(RunProgressText(12, 1, 206, 219, 90),
                 Ui("完成 12 / 219 · 失败 1 · 剩余 206 · 约 2 分钟"));
        QCOMPARE(RunProgressText(0, 0, 5, 5, 0), Ui("完成 0 / 5 · 失败 0 · 剩余 5 · 约 1 分钟"));
        QCOMPARE(RunProgressText(3, 1, 0, 4, -1), Ui("完成 3 / 4 · 失败 1 · 剩余 0"));

        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        w.OnToolbarButton(ToolbarButton::SingleItem);
        // Every page fits the window at its first size: nothing sits beyond its right edge.
        QVERIFY2(w.minimumSizeHint().width() <= 712,
                 qPrintable(QString::number(w.minimumSizeHint().width())));
        auto* bar = w.findChild<QProgressBar*>(QStringLiteral("runProgressBar"));
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible());
        // The bar must be at least half as wide as the list.
        QVERIFY2(
            bar->width() * 2 >= ListView(w)->width(),
            qPrintable(QStringLiteral("%1 of %2").arg(bar->width()).arg(ListView(w)->width())));

        // Every button needs a caption, or an icon together with a tooltip; only Qt's internal
        // buttons are skipped.
        for (const QAbstractButton* button : w.findChildren<QAbstractButton*>()) {
            // Qt's own parts: a tool bar's overflow arrow, a table's corner, a tab bar's arrows.
            const QString kind = QString::fromLatin1(button->metaObject()->className());
            if (kind == QStringLiteral("QToolBarExtension") ||
                kind == QStringLiteral("QTableCornerButton") ||
                (button->parentWidget() != nullptr &&
                 button->parentWidget()->inherits("QTabBar"))) {
                continue;
            }
            const bool labelled = !button->text().trimmed().isEmpty();
            const bool explained = !button->icon().isNull() && !button->toolTip().isEmpty();
            QVERIFY2(labelled || explained,
                     qPrintable(button->objectName() + QLatin1Char(' ') +
                                QString::fromLatin1(button->metaObject()->className())));
        }

        QDir().mkpath(home_->path() + QStringLiteral("/progress"));
        w.SetSavePath(home_->path() + QStringLiteral("/progress/pkg.csv"));
        AppendCatalogRows(Capture(w).List(), 3);
        Capture(w).List().AppendRow({Gbk("不存在的宝贝"), "", ItemAddress("1"), "1"});
        ListView(w)->Refresh();
        QSignalSpy ended(&w, &MainWindow::RunEnded);
        Capture(w).StartRun();
        // The bar shows its text as soon as the run starts.
        QVERIFY(bar->isTextVisible());
        QVERIFY(bar->text().startsWith(Ui("完成 ")));
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
        // The final text counts 3 done of 4, 1 failed and none left, and the bar's value, 4,
        // counts failures as finished too.
        QCOMPARE(bar->text(), Ui("完成 3 / 4 · 失败 1 · 剩余 0"));
        QCOMPARE(bar->value(), 4);
        QVERIFY(w.StopWorkersFor(30000));
    }

    // The summary names the failures by cause and selects the failed rows in the list.
    void summarySelectsTheFailedRows() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        QDir().mkpath(home_->path() + QStringLiteral("/failed"));
        w.SetSavePath(home_->path() + QStringLiteral("/failed/pkg.csv"));
        AppendCatalogRows(Capture(w).List(), 2);
        Capture(w).List().AppendRow({Gbk("不存在的宝贝"), "", ItemAddress("1"), "1"});
        const auto& fifth = server_->Catalog().Items()[5];
        Capture(w).List().AppendRow({fifth.title, fifth.price, ItemAddress(fifth.id), fifth.id});
        Capture(w).List().AppendRow({Gbk("另一个"), "", ItemAddress("2"), "2"});
        ListView(w)->Refresh();
        QSignalSpy ended(&w, &MainWindow::RunEnded);
        Capture(w).StartRun();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
        QPointer<SummaryWindow> summary = Capture(w).LastSummary();
        QVERIFY(summary);
        QCOMPARE(summary->FailureCount(), 2);

        // One line per cause, naming how many items it failed.
        auto* causes = summary->findChild<QListWidget*>(QStringLiteral("failureCauses"));
        QVERIFY(causes);
        const RunSummary run = Capture(w).Job().Summary();
        // One line per failure group, in the summary's order, each with its item count before the
        // cause.
        QCOMPARE(causes->count(), static_cast<int>(run.failures.size()));
        int named = 0;
        for (int i = 0; i < causes->count(); ++i) {
            const FailureGroup& group = run.failures[static_cast<std::size_t>(i)];
            QCOMPARE(causes->item(i)->text(),
                     Ui("%1 个：").arg(group.itemNumbers.size()) + FromGbk(group.cause));
            named += static_cast<int>(group.itemNumbers.size());
        }
        // The two refused items account for every named failure.
        QCOMPARE(named, 2);

        // Rows added since are not failures: only the two failed rows are chosen.
        Capture(w).List().AppendRow({Gbk("新加的"), "", "http://a.example/7", "7"});
        // A new row at index 2 is selected before the click, so the button must replace this
        // selection rather than add to it.
        Capture(w).List().SelectRow(2);
        ListView(w)->Refresh();
        // Another page is shown, so the click must also bring back the capture page.
        w.OnToolbarButton(ToolbarButton::Settings);
        auto* select = summary->findChild<QPushButton*>(QStringLiteral("selectFailedButton"));
        QVERIFY(select);
        QTest::mouseClick(select, Qt::LeftButton);
        QCOMPARE(w.CurrentPage(), Page::Capture);
        std::vector<std::string> chosen;
        for (const std::size_t row : Capture(w).List().SelectedRows()) {
            chosen.push_back(Capture(w).List().GetCell(row, ItemColumn::Id));
        }
        std::sort(chosen.begin(), chosen.end());
        QCOMPARE(chosen, (std::vector<std::string>{"1", "2"}));
        // The view's selection follows the list's selection.
        QTRY_COMPARE(ListView(w)->selectionModel()->selectedRows().size(), 2);
        QVERIFY(w.StopWorkersFor(30000));
    }

    // An existing package is added to, replaced or left alone as the user answers.
    void existingPackageQuestionDrivesTheRun() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        QDir().mkpath(home_->path() + QStringLiteral("/exists"));
        const QString savePath = home_->path() + QStringLiteral("/exists/pkg.csv");
        w.SetSavePath(savePath);
        const auto& items = server_->Catalog().Items();
        // Appends the catalogue items from `from` up to, not including, `to`, then refreshes the
        // view.
        auto addRows = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                const auto& item = items[static_cast<std::size_t>(i)];
                Capture(w).List().AppendRow(
                    {item.title, item.price, ItemAddress(item.id), item.id});
            }
            ListView(w)->Refresh();
        };
        // Item numbers in file order, as the package reader returns them.
        auto packageIds = [&] {
            std::vector<std::string> ids;
            for (const PackageRecord& row : ReadExistingPackage(Native(savePath)).rows) {
                ids.push_back(row.itemNumber);
            }
            return ids;
        };
        // Takes the vector by value, so the caller's copy keeps its order.
        auto sorted = [](std::vector<std::string> ids) {
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        QSignalSpy ended(&w, &MainWindow::RunEnded);

        // No package yet: no question.
        addRows(0, 3);
        QTest::mouseClick(GenerateButton(w), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
        // With no package file yet the question is never asked.
        QVERIFY(s.prompter->packageQuestions.isEmpty());
        const std::vector<std::string> first = packageIds();  // in the order the rows finished
        QCOMPARE(sorted(first), sorted({items[0].id, items[1].id, items[2].id}));
        std::string before;
        QVERIFY(ReadWholeFile(Native(savePath), before));
        QVERIFY(w.StopWorkersFor(30000));

        // 取消: nothing starts, the package stays byte for byte.
        Capture(w).List().Clear();
        // Items 2, 3 and 4; item 2 is already in the package.
        addRows(2, 5);
        s.prompter->packageAnswer = ExistingPackageAnswer::Cancel;
        QTest::mouseClick(GenerateButton(w), Qt::LeftButton);
        // The question names the save path. A cancelled answer leaves the job stopped, the list
        // whole and the file's bytes unchanged.
        QCOMPARE(s.prompter->packageQuestions, QStringList{savePath});
        QVERIFY(!Capture(w).Job().Running());
        QVERIFY(GenerateButton(w)->isEnabled());
        QCOMPARE(Capture(w).List().RowCount(), 3u);
        std::string after;
        QVERIFY(ReadWholeFile(Native(savePath), after));
        QVERIFY(after == before);

        // 追加: the old rows stay, item 2 is replaced in place, 3 and 4 are added.
        s.prompter->packageAnswer = ExistingPackageAnswer::Append;
        QTest::mouseClick(GenerateButton(w), Qt::LeftButton);
        QCOMPARE(s.prompter->packageQuestions.size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 60000);
        const std::vector<std::string> appended = packageIds();
        // Five rows: the first three keep their places with item 2 replaced in place, and items 3
        // and 4 follow in finishing order.
        QCOMPARE(appended.size(), 5u);
        QCOMPARE(std::vector<std::string>(appended.begin(), appended.begin() + 3), first);
        QCOMPARE(sorted({appended[3], appended[4]}), sorted({items[3].id, items[4].id}));
        // No journal file is left beside the package once the append run has ended.
        QVERIFY(!QFile::exists(home_->path() + QStringLiteral("/exists/.pkg.csv.journal")));
        QVERIFY(w.StopWorkersFor(30000));

        // 覆盖: the package holds this run's rows only.
        Capture(w).List().Clear();
        addRows(5, 7);
        s.prompter->packageAnswer = ExistingPackageAnswer::Overwrite;
        QTest::mouseClick(GenerateButton(w), Qt::LeftButton);
        QCOMPARE(s.prompter->packageQuestions.size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 3, 60000);
        // The package holds items 5 and 6 only.
        QCOMPARE(sorted(packageIds()), sorted({items[5].id, items[6].id}));
        QVERIFY(w.StopWorkersFor(30000));
    }

    void listingAndRunTogether() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        w.SetSavePath(home_->path() + QStringLiteral("/together.csv"));
        // Five listing threads read a shop while the five workers run; the window takes their
        // rows and log lines on its own thread. The run's rows are of other shops: the list
        // holds each item once.
        const auto& shop = server_->Catalog().Shops().front();
        // The run's 20 rows leave out the shop's items, so the listing below adds no item the list
        // already holds.
        AppendCatalogRows(Capture(w).List(), 20, shop.host);
        ListView(w)->Refresh();
        QSignalSpy ended(&w, &MainWindow::RunEnded);
        Capture(w).StartRun();

        const std::size_t shopItems = server_->Catalog().ItemsOf(shop.host).size();
        QVERIFY(shopItems > 0);
        w.OnToolbarButton(ToolbarButton::Shop);
        AddressBox(w)->setText(QStringLiteral("http://%1:%2/")
                                   .arg(QString::fromStdString(shop.host))
                                   .arg(server_->Port()));
        Capture(w).AddToList();
        // The listing is done once the collector is no longer busy.
        QTRY_VERIFY_WITH_TIMEOUT(!Capture(w).Collector().Busy(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
        // The rows of the shop all arrived; the run removed only the rows it put in its package.
        const int success =
            Capture(w).LastSummary() ? Capture(w).LastSummary()->SuccessCount() : -1;
        QCOMPARE(Capture(w).LastSummary()->ItemTotal(), 20);
        // Rows left after the run plus the shop's rows: with 18 successes and a shop of 7 items,
        // 20 - 18 + 7 = 9 rows.
        QCOMPARE(Capture(w).List().RowCount(), 20 - static_cast<std::size_t>(success) + shopItems);
        QTRY_COMPARE(CountLabel(w)->text(), QString::number(Capture(w).List().RowCount()));
        QVERIFY(w.StopWorkersFor(30000));
    }

    // The listing's stop is a button of its own, away from "添加到列表"; a stopped listing
    // says how many of its pages it read.
    void listingStopHasItsOwnButtonAndSaysHowFarItRead() {
        sandbox::SandboxOptions options = testsupport::SandboxDefaults();
        options.itemCount = 1200;
        // 1200 items at 300 ms a request keep the listing going long enough for the stop to arrive
        // first.
        options.latencyMs = 300;
        const std::unique_ptr<sandbox::SandboxServer> slow = testsupport::StartSandbox(options);
        QVERIFY(slow);
        Endpoints endpoints = testsupport::SandboxEndpoints(*slow, 10);
        endpoints.mallHost = slow->HostPort();
        // This slot points the window at its own slow server and puts the shared endpoints back at
        // its end; init does the same for the next slot.
        SetCurrentEndpoints(endpoints);
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        w.OnToolbarButton(ToolbarButton::Shop);
        auto* add = w.findChild<QPushButton*>(QStringLiteral("addButton"));
        auto* stop = w.findChild<QPushButton*>(QStringLiteral("stopListingButton"));
        QVERIFY(add && stop);
        QTRY_VERIFY(stop->isVisible() && add->isVisible());
        // The stop button is disabled while nothing is listing.
        QVERIFY(!stop->isEnabled());
        // Places a widget in window coordinates, so the two buttons can be compared wherever they
        // sit.
        const auto placed = [&w](const QWidget* b) {
            return QRect(b->mapTo(&w, QPoint(0, 0)), b->size());
        };
        const QRect addPlace = placed(add);

        const auto& shop = slow->Catalog().Shops().front();
        AddressBox(w)->setText(QStringLiteral("http://%1:%2/")
                                   .arg(QString::fromStdString(shop.host))
                                   .arg(slow->Port()));
        QTest::mouseClick(add, Qt::LeftButton);
        // The page total is already known when the click returns, and a shop this size spans more
        // than five pages.
        const int total = Capture(w).Collector().CurrentRun().pageTotal;
        QVERIFY2(total > 5, qPrintable(QString::number(total)));
        QVERIFY(stop->isEnabled());
        QVERIFY(stop->isVisible());
        // Nothing took the add button's place, and the stop is nowhere near it.
        QCOMPARE(placed(add), addPlace);
        QVERIFY(!placed(stop).intersects(addPlace));
        // childAt confirms no other widget covers the add button's centre.
        QVERIFY(w.childAt(addPlace.center()) == add);

        QTest::mouseClick(stop, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!Capture(w).Collector().Busy(), 60000);
        const int read = Capture(w).Collector().PagesRead();
        // Fewer pages were read than the shop has.
        QVERIFY(read < total);
        const QString line = Ui("  列表读取已停止：已读取 %1 / %2 页").arg(read).arg(total);
        QTRY_VERIFY2_WITH_TIMEOUT(LogText(w).contains(line), qPrintable(LogText(w).right(200)),
                                  30000);
        // The stop line is written exactly once.
        QCOMPARE(LogText(w).count(line), 1);
        // A stopped listing writes no completion line.
        QVERIFY(!LogText(w).contains(Ui("宝贝下载完成")));
        QTRY_VERIFY(!stop->isEnabled());
        SetCurrentEndpoints(sandboxEndpoints_);
    }

    void pauseThenStopWithAndWithoutPackage() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        QDir().mkpath(home_->path() + QStringLiteral("/stop"));

        // 是: the package of what is done, and the summary.
        const QString kept = home_->path() + QStringLiteral("/stop/kept.csv");
        w.SetSavePath(kept);
        AppendCatalogRows(Capture(w).List(), 60);
        ListView(w)->Refresh();
        QSignalSpy ended(&w, &MainWindow::RunEnded);
        Capture(w).StartRun();
        // A package is written only of rows made: one at least before the stop.
        QTRY_VERIFY_WITH_TIMEOUT(Capture(w).Job().Progress().success > 0, 30000);
        Capture(w).TogglePause();
        QCOMPARE(PauseButton(w)->text(), Ui("继续"));
        // A cancelled stop question leaves the run going, with its stop button still enabled.
        s.prompter->stopAnswer = StopAnswer::Cancel;
        Capture(w).StopRun();
        QVERIFY(Capture(w).Job().Running());
        QVERIFY(StopButton(w)->isEnabled());
        s.prompter->stopAnswer = StopAnswer::Yes;
        Capture(w).StopRun();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QVERIFY(Capture(w).LastSummary());
        // Every one of the 60 items counts as a success or a failure in the summary, even after
        // the stop.
        QCOMPARE(Capture(w).LastSummary()->ItemTotal(), 60);
        QCOMPARE(
            Capture(w).LastSummary()->SuccessCount() + Capture(w).LastSummary()->FailureCount(),
            60);
        QVERIFY(QFile::exists(kept));
        QVERIFY(GenerateButton(w)->isEnabled());
        QCOMPARE(PauseButton(w)->text(), Ui("继续"));  // the caption stays
        Capture(w).LastSummary()->close();
        // Closing the summary deletes it, which empties the QPointer.
        QTRY_VERIFY(!Capture(w).LastSummary());
        QVERIFY(w.StopWorkersFor(30000));

        // 否: nothing written, no summary, the list keeps its rows.
        const QString dropped = home_->path() + QStringLiteral("/stop/dropped.csv");
        w.SetSavePath(dropped);
        // The rows the first run left in the list.
        const std::size_t rows = Capture(w).List().RowCount();
        QVERIFY(rows > 0);
        Capture(w).StartRun();
        // The pause caption stays from the previous run, so the first toggle only restores it and
        // the second pauses this run.
        Capture(w).TogglePause();  // resumes nothing, restores "暂停"
        QCOMPARE(PauseButton(w)->text(), Ui("暂停"));
        Capture(w).TogglePause();
        s.prompter->stopAnswer = StopAnswer::No;
        Capture(w).StopRun();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 30000);
        QVERIFY(!Capture(w).LastSummary());
        QVERIFY(!QFile::exists(dropped));
        QCOMPARE(Capture(w).List().RowCount(), rows);
        QVERIFY(GenerateButton(w)->isEnabled());
        QVERIFY(w.StopWorkersFor(30000));
    }

    // Clicks and ctrl-clicks on rows during a run, and a row added and clicked during it, are
    // the user's selection: they never make a row leave the list. Every item ends in the
    // package or in the list, and the clicked rows still there stay selected.
    void clicksDuringARunNeverRemoveRows() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        const QString path = home_->path() + QStringLiteral("/clicks.csv");
        w.SetSavePath(path);
        AppendCatalogRows(Capture(w).List(), 40);
        std::set<std::string> items;
        for (const ItemRow& row : Capture(w).List().Rows()) items.insert(row.id);
        ListView(w)->Refresh();
        QSignalSpy ended(&w, &MainWindow::RunEnded);
        Capture(w).StartRun();
        // The run is paused after its first finished row, so the clicks below land while it holds
        // the list.
        QTRY_VERIFY_WITH_TIMEOUT(Capture(w).Job().Progress().finished > 0, 30000);
        Capture(w).TogglePause();
        // A click, then ctrl-clicks on a finished row and on waiting ones.
        ListView(w)->selectRow(39);
        auto* selection = ListView(w)->selectionModel();
        // Adds a row to the view's selection through the selection model, as a ctrl-click does.
        const auto ctrlClick = [&](int row) {
            selection->select(ListView(w)->model()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };
        ctrlClick(0);
        ctrlClick(30);
        // A row added during the run, and clicked.
        Capture(w).List().AppendRow({Gbk("新加的"), "", ItemAddress("77777777"), "77777777"});
        ListView(w)->Refresh();
        ctrlClick(40);
        items.insert("77777777");
        Capture(w).TogglePause();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
        QVERIFY(w.StopWorkersFor(30000));

        std::set<std::string> found;
        for (const PackageRecord& row : ReadExistingPackage(Native(path)).rows) {
            found.insert(row.itemNumber);
        }
        const std::size_t packaged = found.size();
        // The union of packaged and listed items must equal the run's items, and with the count
        // check below no item is both lost and duplicated.
        for (const ItemRow& row : Capture(w).List().Rows()) found.insert(row.id);
        QCOMPARE(found, items);
        QCOMPARE(Capture(w).List().RowCount() + packaged, items.size());
        QVERIFY(Capture(w).List().ContainsItem("77777777"));
        std::set<std::string> selected;
        for (const std::size_t row : Capture(w).List().SelectedRows()) {
            selected.insert(Capture(w).List().GetCell(row, ItemColumn::Id));
        }
        // The row added during the run is still selected.
        QVERIFY(selected.count("77777777") == 1);
        // With no run going a click chooses the rows again.
        ListView(w)->selectRow(0);
        // With no run going, a click replaces the selection with row 0 alone.
        QCOMPARE(Capture(w).List().SelectedRows(), std::vector<std::size_t>{0});
    }

    void listCommandsWaitWhileARunReadsTheList() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.SetSavePath(home_->path() + QStringLiteral("/busy.csv"));
        AppendCatalogRows(Capture(w).List(), 30);
        Capture(w).StartRun();
        // The paused run still holds the list, so the list commands below must wait.
        Capture(w).TogglePause();
        const std::size_t rows = Capture(w).List().RowCount();
        Capture(w).ClearList();
        s.prompter->paths = {home_->path() + QStringLiteral("/list.txt")};
        Capture(w).ImportListFile(home_->path() + QStringLiteral("/list.txt"));
        // Neither clearing nor importing changed the row count while the run held the list.
        QCOMPARE(Capture(w).List().RowCount(), rows);
        // Stopping without a package, so nothing is left behind for later slots.
        s.prompter->stopAnswer = StopAnswer::No;
        Capture(w).StopRun();
        QVERIFY(w.StopWorkersFor(30000));
    }

    // Qt's standard buttons speak the window's language: the stop question reads 是/否/取消.
    void standardButtonsAreInChinese() {
        // Without Qt's Chinese translation file the captions cannot match, so the slot is skipped
        // rather than failed.
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                           QStringLiteral("/qtbase_zh_CN.qm"))) {
            QSKIP("Qt's Chinese translation (qt6-translations-l10n) is not installed");
        }
        QVERIFY(InstallQtTranslations());
        QWidget parent;
        const std::unique_ptr<QMessageBox> box = StopQuestion(&parent);
        // The caption without its keyboard mnemonic ("是(&Y)" reads 是).
        const auto caption = [&box](QMessageBox::StandardButton which) {
            const QAbstractButton* button = box->button(which);
            if (button == nullptr) return QStringLiteral("<none>");
            QString text = button->text();
            // Removes a mnemonic in parentheses, then any remaining '&', so "是(&Y)" and "&是" both
            // read 是.
            text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
            return text.remove(QLatin1Char('&')).trimmed();
        };
        QCOMPARE(caption(QMessageBox::Yes), Ui("是"));
        QCOMPARE(caption(QMessageBox::No), Ui("否"));
        QCOMPARE(caption(QMessageBox::Cancel), Ui("取消"));
        // Cancel is the default, so pressing Enter neither stops nor writes.
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
        QMessageBox ok(QMessageBox::Information, Ui("提示"), Ui("已经保存！"), QMessageBox::Ok);
        QCOMPARE(ok.button(QMessageBox::Ok)->text().remove(QLatin1Char('&')), Ui("确定"));
    }

    void leavingAlwaysPassesTheConfirmation() {
        Started s = Start();
        QVERIFY(s.ok);
        MainWindow& w = *s.window;
        w.show();
        QSignalSpy exit(&w, &MainWindow::ExitConfirmed);

        s.prompter->exitAnswer = false;
        // The exit button asks once; a no answer emits nothing and leaves the page as it was.
        w.OnToolbarButton(ToolbarButton::Exit);
        QCOMPARE(s.prompter->exitQuestions, 1);
        QCOMPARE(exit.count(), 0);
        QCOMPARE(w.CurrentPage(), Page::Start);

        // Without a system tray, closing the window asks instead of hiding it out of reach.
        QVERIFY(w.findChild<QSystemTrayIcon*>() == nullptr);
        w.close();
        QCOMPARE(s.prompter->exitQuestions, 2);
        // The close asks again and the window stays visible.
        QVERIFY(w.isVisible());

        s.prompter->exitAnswer = true;
        w.RequestExit();
        // A yes answer emits ExitConfirmed exactly once.
        QCOMPARE(exit.count(), 1);
    }

    void colourSlidersGiveValidColoursAtEveryPosition() {
        // The sliders give hue = position - 181, saturation and brightness = position - 101.
        const struct {
            int hue, saturation, brightness;
        } ends[] = {{-181, -101, -101}, {179, 99, 99}, {-181, 0, 0}, {0, 0, 0}, {-1, -14, 10}};
        const char* const colours[] = {"#ffffff", "#000000", "#808080", "#1b7f8c", "#ff0000"};
        for (const auto& end : ends) {
            for (const char* name : colours) {
                const QColor shifted = ShiftColour(QColor(QString::fromLatin1(name)), end.hue,
                                                   end.saturation, end.brightness);
                QVERIFY2(shifted.isValid(), name);
            }
        }
        // The start-up shift is the palette as designed.
        const QColor designed(0x1b, 0x7f, 0x8c);
        // The start-up constants must leave the designed colour unchanged.
        QCOMPARE(ShiftColour(designed, kStartHue, kStartSaturation, kStartBrightness).rgb(),
                 designed.rgb());
    }

    void startupEndsWithoutCredentials() {
        QTemporaryDir config;
        Endpoints endpoints = sandboxEndpoints_;
        // A local folder as the configuration endpoint, so the document can be written per case.
        endpoints.configBase = Native(config.path());
        const struct {
            const char* document;
            bool starts;
            bool notice;
        } cases[] = {
            {nullptr, false, false},
            {"<r></r>", false, false},
            {"not xml at all", false, false},
            {"<r><a appkey=\"1\" appsecret=\"s\"/><b appkey=\"2\" appsecret=\"s\"/></r>", true,
             false},
            // Three entries signal news, but a folder publishes no news page: no notice.
            {"<r><a appkey=\"1\" appsecret=\"s\"/><b appkey=\"2\"/><c appkey=\"3\"/></r>", true,
             false},
        };
        for (const auto& c : cases) {
            // The file is removed each time, so the case with no document finds none and the
            // others start from their own.
            QFile::remove(config.path() + QStringLiteral("/logo320.xml"));
            if (c.document != nullptr) {
                QVERIFY(WriteFileAtomically(Native(config.path()) + "/logo320.xml", c.document));
            }
            SetCurrentEndpoints(endpoints);
            auto prompter = std::make_shared<ScriptedPrompter>();
            MainWindow window(prompter);
            SplashWindow splash;
            StartupOptions options;
            options.splashHoldMs = 0;
            options.bindProcessor = false;
            // The window stays hidden; these cases only check the sequence's result and messages.
            options.showWindow = false;
            const bool started = RunStartupSequence(window, splash, options);
            QCOMPARE(started, c.starts);
            if (!c.starts) {
                // The message names the document and the cause before "请重新启动".
                QCOMPARE(prompter->Texts().size(), 1);
                const QString message = prompter->Texts().front();
                QVERIFY(message.startsWith(Ui("预定信息 加载失败：")));
                QVERIFY(message.contains(QStringLiteral("/logo320.xml ")));
                QVERIFY(message.endsWith(Ui("，请重新启动--")));
                // The splash shows the failure with the restart request.
                QCOMPARE(splash.Status(), Ui("预定信息 加载失败，请重新启动--"));
            } else {
                // A successful start brings the splash to 100.
                QCOMPARE(splash.Progress(), 100);
                QCOMPARE(prompter->Texts().size(), c.notice ? 1 : 0);
            }
        }
    }

    // With three entries at a web configuration endpoint, the notice names its news page,
    // the page the start page's picture opens; nothing built into the program.
    void startupNoticeNamesTheNewsPage() {
        sandbox::SandboxOptions options = testsupport::SandboxDefaults();
        options.credentials = sandbox::DefaultCredentials();
        // Three credential entries, the count that signals news.
        options.credentials.resize(3);
        const std::unique_ptr<sandbox::SandboxServer> three = testsupport::StartSandbox(options);
        QVERIFY(three);
        SetCurrentEndpoints(testsupport::SandboxEndpoints(*three, 10));
        Started s = Start();
        // The shared endpoints come back before the QVERIFY, so an early return cannot leave this
        // server in place.
        SetCurrentEndpoints(sandboxEndpoints_);
        QVERIFY(s.ok);
        QCOMPARE(s.window->Credentials().size(), std::size_t(3));
        const QString news =
            QString::fromStdString(three->BaseAddress()) + QStringLiteral("/news.html");
        // The only message names this server's news page.
        QCOMPARE(s.prompter->Texts(),
                 QStringList{Ui("有新信息，请点击开始页右下角的图标查看：\n") + news});
    }
};

}  // namespace tessaloom

// Factory called by the shared test runner, which owns and deletes the object.
QObject* MakeMainWindowTest() { return new tessaloom::MainWindowTest; }

#include "main_window_test.moc"
