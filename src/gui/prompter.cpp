/*
 * Carries out the window's questions with real Qt dialogs. Each DialogPrompter method builds a
 * message box or file dialog, blocks in exec(), and turns the result into an answer value or a
 * bool. Where buttons are added by hand, the answer comes from comparing clickedButton() with each
 * one. Any other way of closing the box therefore gives the final, cancelling answer. File choices
 * come back as an empty string when the dialog is cancelled.
 */
#include "prompter.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "dialogs.h"
#include "gui_text.h"

namespace tessaloom {

void DialogPrompter::Message(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

// The caller owns the returned box. It offers Yes, No and Cancel with Cancel as the default, so
// pressing Enter does not stop the run.
std::unique_ptr<QMessageBox> StopQuestion(QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Question, Ui("是否将已完成的宝贝生成数据包！"),
        Ui("点< 是 >---中止并将已完成的宝贝生成数据包！\r\n\r\n点< 否 >---直接中止！\r\n\r\n"
           "点<取消>---不中止返回继续处理！"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box->setDefaultButton(QMessageBox::Cancel);
    return box;
}

StopAnswer DialogPrompter::AskStop(QWidget* parent) {
    const std::unique_ptr<QMessageBox> box = StopQuestion(parent);
    // Any result other than Yes or No, including Escape, is read as Cancel.
    const int answer = box->exec();
    if (answer == QMessageBox::Yes) return StopAnswer::Yes;
    if (answer == QMessageBox::No) return StopAnswer::No;
    return StopAnswer::Cancel;
}

ExistingPackageAnswer DialogPrompter::AskExistingPackage(QWidget* parent, const QString& path) {
    QMessageBox box(
        QMessageBox::Question, Ui("数据包已存在"),
        Ui("数据包 ") + path +
            Ui(" 已存在。\r\n\r\n点<追加>---保留原有的宝贝，加入这次的宝贝（数字ID相同的"
               "宝贝替换原有的一行）！\r\n\r\n点<覆盖>---用这次的宝贝替换原有的数据包！"
               "\r\n\r\n点<取消>---不生成数据包！"),
        QMessageBox::NoButton, parent);
    // Custom buttons carry the captions, and their roles decide placement. The answer is matched
    // by pointer rather than by the exec() result.
    QPushButton* append = box.addButton(Ui("追加"), QMessageBox::AcceptRole);
    QPushButton* overwrite = box.addButton(Ui("覆盖"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(Ui("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(append);
    // Escape gives the cancel button, so leaving the box creates no package.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == append) return ExistingPackageAnswer::Append;
    if (box.clickedButton() == overwrite) return ExistingPackageAnswer::Overwrite;
    return ExistingPackageAnswer::Cancel;
}

bool DialogPrompter::ConfirmExit(QWidget* parent, const QString& work) {
    // The dialog receives the description of unfinished work. Only acceptance counts as yes.
    ExitConfirmation confirmation(parent, work);
    return confirmation.exec() == QDialog::Accepted;
}

bool DialogPrompter::ConfirmClearList(QWidget* parent, int rows) {
    QMessageBox box(QMessageBox::Question, Ui("清空列表"),
                    Ui("确定清空列表中的 %1 个宝贝吗？清空后无法恢复！").arg(rows),
                    QMessageBox::NoButton, parent);
    QPushButton* clear = box.addButton(Ui("清空"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(Ui("取消"), QMessageBox::RejectRole);
    // Cancel is the default and the escape button, so the destructive clear needs an explicit
    // click.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == clear;
}

ImportAnswer DialogPrompter::AskImportMode(QWidget* parent, int rows) {
    QMessageBox box(QMessageBox::Question, Ui("导入列表"),
                    Ui("列表中已有 %1 个宝贝。\r\n\r\n点<追加>---保留列表中的宝贝，加入文件中的"
                       "宝贝（已在列表中的宝贝跳过）！\r\n\r\n点<替换>---用文件中的宝贝替换"
                       "列表！\r\n\r\n点<取消>---不导入！")
                        .arg(rows),
                    QMessageBox::NoButton, parent);
    QPushButton* add = box.addButton(Ui("追加"), QMessageBox::AcceptRole);
    QPushButton* replace = box.addButton(Ui("替换"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(Ui("取消"), QMessageBox::RejectRole);
    // Add is the default, so Enter keeps the list and adds to it. Escape cancels the import.
    box.setDefaultButton(add);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == add) return ImportAnswer::Add;
    if (box.clickedButton() == replace) return ImportAnswer::Replace;
    return ImportAnswer::Cancel;
}

bool DialogPrompter::AskResumeJournal(QWidget* parent, const QString& savePath, int rows) {
    QMessageBox box(QMessageBox::Question, Ui("继续上次的运行"),
                    Ui("上次中断的运行已完成 %1 个宝贝，还没有写入数据包 ").arg(rows) + savePath +
                        Ui("。\r\n\r\n点<继续生成>---现在生成数据包，已完成的宝贝不再重新下载！"
                           "\r\n\r\n点<以后再说>---记录保留，下次对该数据包生成时继续！"),
                    QMessageBox::NoButton, parent);
    QPushButton* resume = box.addButton(Ui("继续生成"), QMessageBox::AcceptRole);
    QPushButton* later = box.addButton(Ui("以后再说"), QMessageBox::RejectRole);
    box.setDefaultButton(resume);
    // Escape counts as later, which returns false and keeps the journal for the next run.
    box.setEscapeButton(later);
    box.exec();
    return box.clickedButton() == resume;
}

QString DialogPrompter::ChooseSavePath(QWidget* parent, const QString& current) {
    QFileDialog dialog(parent, Ui("保存数据包"), current, Ui("逗号分隔符文件(*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // An empty result means no path was chosen; callers keep the current one. The csv suffix is
    // added when a typed name has none.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

QString DialogPrompter::ChooseListFileToOpen(QWidget* parent) {
    // getOpenFileName returns an empty string when cancelled.
    return QFileDialog::getOpenFileName(parent, Ui("导入列表"), QString(),
                                        Ui("宝贝列表文件(*.txt)"));
}

QString DialogPrompter::ChooseListFileToSave(QWidget* parent) {
    QFileDialog dialog(parent, Ui("导出列表"), QString(), Ui("宝贝列表文件(*.txt)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    // As with the save path, cancelling gives an empty string, and a name typed without a suffix
    // gets .txt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

// Returns openUrl's result, which OpenNews uses to decide whether to show the help page instead.
bool DialogPrompter::OpenWithDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace tessaloom
