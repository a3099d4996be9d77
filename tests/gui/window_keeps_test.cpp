// The window keeps its work: the list with its states, the save path and the settings come
// back after a restart, a journal of an interrupted run is offered, the number boxes hold
// numbers, and the list is emptied or replaced only when the user says so.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "app/endpoints.h"
#include "app/ini_file.h"
#include "app/options.h"
#include "app/program_folder.h"
#include "capture_page.h"
#include "common/sandbox_fixture.h"
#include "dialogs.h"
#include "gui_text.h"
#include "item_list_view.h"
#include "kept_work.h"
#include "listing/list_file.h"
#include "main_window.h"
#include "package/run_journal.h"
#include "scripted_prompter.h"
#include "settings_page.h"
#include "startup.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

struct Started {
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    std::unique_ptr<MainWindow> window;
    bool ok = false;

    CapturePage& Capture() const {
        return *window->findChild<CapturePage*>(QStringLiteral("capturePage"));
    }
    SettingsPageWidget& Settings() const {
        return *window->findChild<SettingsPageWidget*>(QStringLiteral("settingsPage"));
    }
    QLineEdit* Box(const char* name) const {
        return window->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    QString Log() const {
        return window->findChild<QPlainTextEdit*>(QStringLiteral("logBox"))->toPlainText();
    }
};

// A window through its real start-up sequence, with a prompter prepared by `prepare`.
template <class Prepare>
Started Start(Prepare prepare) {
    Started started;
    prepare(*started.prompter);
    started.window = std::make_unique<MainWindow>(started.prompter);
    SplashWindow splash;
    StartupOptions options;
    options.splashHoldMs = 0;
    options.bindProcessor = false;
    options.showWindow = false;
    started.ok = RunStartupSequence(*started.window, splash, options);
    return started;
}
Started Start() {
    return Start([](ScriptedPrompter&) {});
}

ItemRow Row(const char* name, const char* id) {
    return {Gbk(name), "9.90", std::string("http://a.example/") + id, id};
}

}  // namespace

class WindowKeepsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<sandbox::SandboxServer> server_;
    std::unique_ptr<QTemporaryDir> home_;

    QString Home(const char* name) const { return home_->path() + QLatin1Char('/') + Ui(name); }
    std::string KeptText() const {
        std::string text;
        ReadWholeFile(KeptWorkPath(), text);
        return text;
    }

private slots:
    void initTestCase() {
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid());
        SetProgramFolder(Native(home_->path()));
        // Slow enough that a paused run is caught with rows of its own still to do.
        sandbox::SandboxOptions options = testsupport::SandboxDefaults();
        options.itemCount = 60;
        options.latencyMs = 40;
        server_ = testsupport::StartSandbox(options);
        QVERIFY(server_);
        Endpoints endpoints = testsupport::SandboxEndpoints(*server_, 10);
        endpoints.mallHost = server_->HostPort();
        SetCurrentEndpoints(endpoints);
    }

    void init() {
        QFile::remove(Home("options/options.ini"));
        QFile::remove(QString::fromStdString(KeptWorkPath()));
    }

    void cleanupTestCase() {
        server_.reset();
        SetProgramFolder("");
    }

    // The file's text reads back field for field, whatever bytes the fields hold; a cut or
    // foreign file is not read.
    void keptWorkFileReadsBack() {
        KeptWork work;
        work.savePath = "/out/a\tb\\c\n.csv";
        SettingsPage page;
        page.adjustPrice.checked = true;
        page.pricePercent = "";
        page.taobaoSpaceOnly = {true, false};
        page.failurePolicyIndex = -1;
        page.replaceTo = {"", Gbk("乙\r\n"), "\\t"};
        page.selectedLayout = PackageLayout::Version4;
        work.settings = page;
        work.rows.push_back({Row("甲\t衬衫", "1"), RowStatus{RowState::Failed, Gbk("超时\\n"), 0}});
        work.rows.push_back({Row("乙", "2"), RowStatus{RowState::Done, {}, 3}});
        work.rows.push_back({Row("丙", "3"), std::nullopt});
        const std::string text = KeptWorkText(work);
        const std::optional<KeptWork> back = ParseKeptWork(text);
        QVERIFY(back);
        QCOMPARE(back->savePath, work.savePath);
        QVERIFY(back->settings);
        QVERIFY(back->settings->adjustPrice.checked);
        QCOMPARE(back->settings->pricePercent, std::string());
        QVERIFY(back->settings->taobaoSpaceOnly.checked);
        QCOMPARE(back->settings->failurePolicyIndex, -1);
        QCOMPARE(back->settings->replaceTo, page.replaceTo);
        QCOMPARE(back->settings->selectedLayout, PackageLayout::Version4);
        QCOMPARE(back->rows.size(), std::size_t(3));
        for (std::size_t i = 0; i < 3; ++i) QVERIFY(back->rows[i].row == work.rows[i].row);
        QCOMPARE(back->rows[0].status->cause, Gbk("超时\\n"));
        QCOMPARE(back->rows[1].status->state, RowState::Done);
        QCOMPARE(back->rows[1].status->missingPictures, 3);
        QVERIFY(!back->rows[2].status);

        const std::string cut = text.substr(0, text.size() - 4);
        const std::string badEscape = text.substr(0, text.size() - 4) + "x\\q\nend\n";
        for (const std::string& broken : {cut, badEscape, std::string("end\n"), std::string(),
                                          text.substr(1), text + "row\tx\n"}) {
            QVERIFY2(!ParseKeptWork(broken), broken.c_str());
        }
    }

    // The list with its states, the save path and the settings (saved or not) are kept as they
    // change: a window killed after the change has them back at its next start.
    void aRestartBringsTheWorkBack() {
        std::string killedCopy;
        {
            Started s = Start();
            QVERIFY(s.ok);
            CapturePage& capture = s.Capture();
            capture.List().AppendRows({Row("甲", "1"), Row("乙", "2"), Row("丙", "3")});
            capture.SetSavePath(Home("keep/pkg.csv"));
            ItemListModel* model = capture.View().Model();
            QTRY_COMPARE(model->rowCount(), 3);
            model->SetStatus("1", {RowState::Failed, Gbk("宝贝不存在"), 0});
            model->SetStatus("2", {RowState::Done, {}, 2});
            model->SetStatus("3", {RowState::Running, {}, 0});
            s.Box("pricePercentBox")->setText(QStringLiteral("120"));
            // Written while the window runs, without waiting for it to close.
            QTRY_VERIFY(KeptText().find("keep/pkg.csv\n") != std::string::npos &&
                        KeptText().find(Gbk("宝贝不存在")) != std::string::npos &&
                        KeptText().find("price\t120") != std::string::npos);
            killedCopy = KeptText();
        }
        // What a kill leaves: the file as it was written during the session.
        QVERIFY(WriteFileAtomically(KeptWorkPath(), killedCopy));

        Started again = Start();
        QVERIFY(again.ok);
        CapturePage& capture = again.Capture();
        QCOMPARE(capture.List().Rows(),
                 (std::vector<ItemRow>{Row("甲", "1"), Row("乙", "2"), Row("丙", "3")}));
        QCOMPARE(again.Box("savePathBox")->text(), Home("keep/pkg.csv"));
        QCOMPARE(capture.OutputBaseName(), std::string("pkg"));
        ItemListModel* model = capture.View().Model();
        QCOMPARE(model->StatusText("1"), Ui("失败：宝贝不存在"));
        QCOMPARE(model->StatusText("2"), Ui("完成，缺少 2 张图片"));
        // Nothing runs after a restart.
        QCOMPARE(model->StatusText("3"), QString());
        QCOMPARE(again.Settings().Page().pricePercent, std::string("120"));
        QCOMPARE(again.Settings().Live().Page().pricePercent, std::string("120"));
        QVERIFY(again.prompter->messages.empty());
    }

    // A kept file that cannot be read is set aside, said, and the window starts afresh.
    void anUnreadableKeptFileIsSetAside() {
        QVERIFY(WriteFileAtomically(KeptWorkPath(), "TESSALOOM-WINDOW-WORK 1\nrow\tcut"));
        Started s = Start();
        QVERIFY(s.ok);
        QCOMPARE(s.Capture().List().RowCount(), std::size_t(0));
        const std::string aside = KeptWorkPath() + ".unreadable";
        QVERIFY(QFile::exists(QString::fromStdString(aside)));
        QTRY_VERIFY(s.Log().contains(Ui("上次保存的宝贝列表无法读取，已改名为 ")));
        QFile::remove(QString::fromStdString(aside));
    }

    // Every number box refuses to be saved without a number, naming itself; nothing is
    // written. A run with "价格调整" ticked and no percentage does not start.
    void numberBoxesAreChecked() {
        Started s = Start();
        QVERIFY(s.ok);
        const std::string ini = Native(Home("options/options.ini"));
        const struct {
            const char* box;
            const char* text;
            const char* named;
        } cases[] = {
            {"pricePercentBox", "", "“价格调整”的百分比"},
            {"pricePercentBox", "abc", "“价格调整”的百分比"},
            {"pricePercentBox", "0", "“价格调整”的百分比"},
            {"priceDecimalsBox", "", "“保留小数位”"},
            {"priceDecimalsBox", "1.5", "“保留小数位”"},
            {"stockValueBox", "", "“库存统一为”"},
            {"stockValueBox", "ten", "“库存统一为”"},
        };
        for (const auto& c : cases) {
            QLineEdit* box = s.Box(c.box);
            QVERIFY(box);
            const QString before = box->text();
            box->setText(Ui(c.text));
            QTest::mouseClick(s.Settings().SaveButton(), Qt::LeftButton);
            const QString told = s.prompter->Texts().back();
            QVERIFY2(told.startsWith(Ui(c.named)) && told.endsWith(Ui("设置没有保存！")),
                     qPrintable(told));
            QVERIFY(!QFile::exists(Home("options/options.ini")));
            box->setText(before);
        }
        QTest::mouseClick(s.Settings().SaveButton(), Qt::LeftButton);
        QCOMPARE(s.prompter->Texts().back(), Ui("已经保存！"));
        QCOMPARE(ReadIniString(ini, "PR_INFO", "price"), std::string("100"));

        // While the box is retyped the running job keeps its last number, never 0.
        s.window->findChild<QCheckBox*>(QStringLiteral("adjustPriceCheck"))->setChecked(true);
        s.Box("pricePercentBox")->setText(QStringLiteral("90"));
        s.Box("pricePercentBox")->clear();
        QCOMPARE(s.Settings().Live().Page().pricePercent, std::string("90"));
        s.Capture().List().AppendRow(Row("甲", "1"));
        s.Capture().SetSavePath(Home("numbers/pkg.csv"));
        s.Capture().StartRun();
        QVERIFY(!s.Capture().Job().Running());
        QCOMPARE(s.prompter->Texts().back(),
                 Ui("“价格调整”的百分比必须填写大于 0 的数字（100 为原价），无法生成数据包！"));
        QCOMPARE(s.window->CurrentPage(), Page::Settings);
    }

    void clearingAsksFirst() {
        Started s = Start();
        QVERIFY(s.ok);
        CapturePage& capture = s.Capture();
        capture.ClearList();  // an empty list: nothing to ask
        QVERIFY(s.prompter->clearQuestions.empty());
        capture.List().AppendRows({Row("甲", "1"), Row("乙", "2")});
        s.prompter->clearAnswer = false;
        capture.ClearList();
        QCOMPARE(s.prompter->clearQuestions, std::vector<int>{2});
        QCOMPARE(capture.List().RowCount(), std::size_t(2));
        s.prompter->clearAnswer = true;
        capture.ClearList();
        QCOMPARE(capture.List().RowCount(), std::size_t(0));
    }

    // An import into a list with rows asks whether to add to it or replace it.
    void importAddsOrReplaces() {
        Started s = Start();
        QVERIFY(s.ok);
        CapturePage& capture = s.Capture();
        const QString file = Home("import.txt");
        QVERIFY(WriteListFile(Native(file), {Row("乙", "2"), Row("丁", "4")}));

        capture.ImportListFile(file);  // an empty list: taken as it is, unasked
        QVERIFY(s.prompter->importQuestions.empty());
        QCOMPARE(capture.List().Rows(), (std::vector<ItemRow>{Row("乙", "2"), Row("丁", "4")}));

        capture.List().ReplaceAll({Row("甲", "1"), Row("乙", "2")});
        s.prompter->importAnswer = ImportAnswer::Cancel;
        capture.ImportListFile(file);
        QCOMPARE(s.prompter->importQuestions, std::vector<int>{2});
        QCOMPARE(capture.List().RowCount(), std::size_t(2));

        s.prompter->importAnswer = ImportAnswer::Add;
        s.prompter->paths = {file};
        capture.ImportList();
        QCOMPARE(capture.List().Rows(),
                 (std::vector<ItemRow>{Row("甲", "1"), Row("乙", "2"), Row("丁", "4")}));
        QCOMPARE(s.prompter->messages.back().text,
                 Ui("已经成功导入宝贝列表！有 1 个宝贝已在列表中，已跳过。"));

        s.prompter->importAnswer = ImportAnswer::Replace;
        capture.ImportListFile(file);
        QCOMPARE(capture.List().Rows(), (std::vector<ItemRow>{Row("乙", "2"), Row("丁", "4")}));
        QCOMPARE(s.prompter->importQuestions, (std::vector<int>{2, 2, 3}));
    }

    // A run stopped without its package leaves its journal; the next start says so and offers
    // to go on, and going on takes the journal's rows over.
    void aWaitingJournalIsOffered() {
        const QString savePath = Home("journal/pkg.csv");
        QVERIFY(QDir().mkpath(Home("journal")));
        int done = 0;
        {
            Started s = Start();
            QVERIFY(s.ok);
            CapturePage& capture = s.Capture();
            capture.SetSavePath(savePath);
            for (const auto& item : server_->Catalog().Items()) {
                capture.List().AppendRow(
                    {item.title, item.price,
                     "http://" + server_->HostPort() + "/item.htm?id=" + item.id, item.id});
            }
            QSignalSpy ended(&capture, &CapturePage::RunEnded);
            capture.StartRun();
            QTRY_VERIFY_WITH_TIMEOUT(capture.Job().Progress().success >= 1, 60000);
            capture.TogglePause();  // the rows under way finish, no other starts
            s.prompter->stopAnswer = StopAnswer::No;
            capture.StopRun();
            QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
            QVERIFY(s.window->StopWorkersFor(30000));
            done = capture.Job().Progress().success;
            QVERIFY(capture.Job().Progress().finished < capture.Job().Progress().itemTotal);
        }
        QVERIFY(!QFile::exists(savePath));
        QVERIFY(QFile::exists(QString::fromStdString(RunJournal::PathFor(Native(savePath)))));

        {
            Started later = Start();  // 以后再说
            QVERIFY(later.ok);
            QCOMPARE(later.prompter->journalQuestions.size(), std::size_t(1));
            QCOMPARE(later.prompter->journalQuestions.front().first, savePath);
            QCOMPARE(later.prompter->journalQuestions.front().second, done);
            QTRY_VERIFY(later.Log().contains(Ui(" 个已完成的宝贝，生成该数据包时不再重新下载。")));
            QVERIFY(!later.Capture().Job().Running());
        }

        Started now = Start([](ScriptedPrompter& p) { p.resumeAnswer = true; });  // 继续生成
        QVERIFY(now.ok);
        QCOMPARE(now.prompter->journalQuestions.size(), std::size_t(1));
        QVERIFY(now.Capture().Job().Running());
        const QString takenOver =
            FromGbk(GenerationJob::TakenOverLine(static_cast<std::size_t>(done))).trimmed();
        QTRY_VERIFY(now.Log().contains(takenOver));
        now.prompter->stopAnswer = StopAnswer::No;
        now.Capture().StopRun();
        QVERIFY(now.window->StopWorkersFor(30000));
    }
};

}  // namespace tessaloom

QObject* MakeWindowKeepsTest() { return new tessaloom::WindowKeepsTest; }

#include "window_keeps_test.moc"
