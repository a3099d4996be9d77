// The questions the window asks the user: message boxes, the stop question, the exit
// confirmation and the file dialogs. The window asks through this interface so that tests can
// answer in place of a person.
#pragma once

#include <QString>
#include <QUrl>
#include <memory>

#include "package/generation_job.h"

class QMessageBox;
class QWidget;

namespace tessaloom {

// The answer to "数据包已存在": 追加 / 覆盖 / 取消.
enum class ExistingPackageAnswer { Append, Overwrite, Cancel };

// The answer to "导入列表" when the list holds rows: 追加 / 替换 / 取消.
enum class ImportAnswer { Add, Replace, Cancel };

class Prompter {
public:
    virtual ~Prompter() = default;
    // A box with an OK button.
    virtual void Message(QWidget* parent, const QString& title, const QString& text) = 0;
    // "是否将已完成的宝贝生成数据包！" with 是 / 否 / 取消.
    virtual StopAnswer AskStop(QWidget* parent) = 0;
    // "数据包已存在" with 追加 / 覆盖 / 取消, asked before a run when the package file exists.
    virtual ExistingPackageAnswer AskExistingPackage(QWidget* parent, const QString& path) = 0;
    // The exit confirmation window; true for "确 定". `work` says what runs and what leaving
    // does to it (empty when nothing runs).
    virtual bool ConfirmExit(QWidget* parent, const QString& work) = 0;
    // "清空列表" with 清空 / 取消, asked before a list of `rows` rows is emptied; true: empty it.
    virtual bool ConfirmClearList(QWidget* parent, int rows) = 0;
    // "导入列表" with 追加 / 替换 / 取消, asked before a file is imported into a list of `rows`
    // rows.
    virtual ImportAnswer AskImportMode(QWidget* parent, int rows) = 0;
    // "继续上次的运行" with 继续生成 / 以后再说: the journal of an interrupted run on the package
    // at `savePath` holds `rows` finished rows. True: start the run now.
    virtual bool AskResumeJournal(QWidget* parent, const QString& savePath, int rows) = 0;
    // File dialogs; an empty text when the user cancels.
    virtual QString ChooseSavePath(QWidget* parent, const QString& current) = 0;
    virtual QString ChooseListFileToOpen(QWidget* parent) = 0;
    virtual QString ChooseListFileToSave(QWidget* parent) = 0;
    // Hands an address or a file to the desktop's default handler; false when there is none.
    virtual bool OpenWithDesktop(const QUrl& url) = 0;
};

// The stop question as the real dialogs ask it: 是 / 否 / 取消, 取消 by default.
std::unique_ptr<QMessageBox> StopQuestion(QWidget* parent);

// The real dialogs.
class DialogPrompter final : public Prompter {
public:
    void Message(QWidget* parent, const QString& title, const QString& text) override;
    StopAnswer AskStop(QWidget* parent) override;
    ExistingPackageAnswer AskExistingPackage(QWidget* parent, const QString& path) override;
    bool ConfirmExit(QWidget* parent, const QString& work) override;
    bool ConfirmClearList(QWidget* parent, int rows) override;
    ImportAnswer AskImportMode(QWidget* parent, int rows) override;
    bool AskResumeJournal(QWidget* parent, const QString& savePath, int rows) override;
    QString ChooseSavePath(QWidget* parent, const QString& current) override;
    QString ChooseListFileToOpen(QWidget* parent) override;
    QString ChooseListFileToSave(QWidget* parent) override;
    bool OpenWithDesktop(const QUrl& url) override;
};

}  // namespace tessaloom
