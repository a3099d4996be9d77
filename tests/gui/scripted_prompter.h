// A prompter for the window's tests: it answers the window's questions from a script and
// keeps what it was told and asked.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <utility>
#include <vector>

#include "prompter.h"

namespace tessaloom {

struct Shown {
    QString title;
    QString text;
};

// Answers the window's questions from a script and keeps what it was told.
class ScriptedPrompter final : public Prompter {
public:
    void Message(QWidget*, const QString& title, const QString& text) override {
        messages.push_back({title, text});
    }
    StopAnswer AskStop(QWidget*) override {
        ++stopQuestions;
        return stopAnswer;
    }
    ExistingPackageAnswer AskExistingPackage(QWidget*, const QString& path) override {
        packageQuestions.push_back(path);
        return packageAnswer;
    }
    bool ConfirmExit(QWidget*, const QString& work) override {
        ++exitQuestions;
        exitWork = work;
        return exitAnswer;
    }
    bool ConfirmClearList(QWidget*, int rows) override {
        clearQuestions.push_back(rows);
        return clearAnswer;
    }
    ImportAnswer AskImportMode(QWidget*, int rows) override {
        importQuestions.push_back(rows);
        return importAnswer;
    }
    bool AskResumeJournal(QWidget*, const QString& savePath, int rows) override {
        journalQuestions.push_back({savePath, rows});
        return resumeAnswer;
    }
    QString ChooseSavePath(QWidget*, const QString&) override { return Next(); }
    QString ChooseListFileToOpen(QWidget*) override { return Next(); }
    QString ChooseListFileToSave(QWidget*) override { return Next(); }
    bool OpenWithDesktop(const QUrl& url) override {
        opened.push_back(url);
        return desktopHandles;
    }

    QString Next() {
        if (paths.empty()) return {};
        QString path = paths.front();
        paths.pop_front();
        return path;
    }
    QStringList Texts() const {
        QStringList texts;
        for (const Shown& shown : messages) texts << shown.text;
        return texts;
    }

    std::vector<Shown> messages;
    std::deque<QString> paths;
    StopAnswer stopAnswer = StopAnswer::Cancel;
    ExistingPackageAnswer packageAnswer = ExistingPackageAnswer::Cancel;
    QStringList packageQuestions;
    bool exitAnswer = false;
    // A list is emptied, and an import replaces it, unless a test says otherwise.
    bool clearAnswer = true;
    std::vector<int> clearQuestions;
    ImportAnswer importAnswer = ImportAnswer::Replace;
    std::vector<int> importQuestions;
    bool resumeAnswer = false;
    std::vector<std::pair<QString, int>> journalQuestions;
    std::vector<QUrl> opened;
    bool desktopHandles = true;
    int stopQuestions = 0;
    int exitQuestions = 0;
    QString exitWork;  // what the last exit question said runs
};

}  // namespace tessaloom
