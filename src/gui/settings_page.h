// The settings page "配置": its controls edit a SettingsPage, which the running job reads as it
// stands at every change (saved or not); "保存配置" writes options.ini.
#pragma once

#include <QWidget>
#include <array>
#include <string>

#include "app/options.h"
#include "package/run_interfaces.h"

class QCheckBox;
class QVBoxLayout;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tessaloom {

class SettingsPageWidget : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPageWidget(QWidget* parent = nullptr);

    // Fills the controls and the program options from the file (once, at start-up).
    void Load(const std::string& iniPath);
    // The "保存配置" click: writes the file and tells the user. A number box that holds no
    // usable number is named, and nothing is written.
    void Save();
    // Why a run cannot start with the page as it stands: a number box the run would read that
    // holds no usable number, named. Empty when it can.
    QString RunProblem() const;
    // The focus to the first box that holds no usable number (of those a run reads).
    void FocusInvalidNumber(bool onlyInUse);

    SettingsPage Page() const;
    void SetPage(const SettingsPage& page);
    // What the job sees: the controls as they stand, the program values as last loaded or saved.
    const LiveSettings& Live() const { return live_; }
    ProgramOptions Program() const { return live_.Program(); }
    void SetIniPath(std::string path) { iniPath_ = std::move(path); }

    QPushButton* SaveButton() const { return saveButton_; }

signals:
    // A message for a box titled "提示" (the window shows it; tests read it).
    void Message(const QString& text);
    // A control changed (after a load too).
    void Changed();

private:
    // The page's sections, top to bottom, and the signals that publish every change.
    void AddPictureOptions(QVBoxLayout* column);
    void AddItemOptions(QVBoxLayout* column);
    void AddReplacements(QVBoxLayout* column);
    void AddLayoutOptions(QVBoxLayout* column);
    void ConnectChanges();
    void PublishPage();
    QLineEdit* BoxOf(NumberBox box) const;
    // The message naming a number box that holds no usable number; `ending` says what did not
    // happen.
    QString NumberMessage(NumberBox box, const char* ending) const;

    QCheckBox* downloadPictures_;
    QCheckBox* taobaoOnly_;
    QComboBox* failurePolicy_;
    QCheckBox* adjustPrice_;
    QLineEdit* pricePercent_;
    QLineEdit* priceDecimals_;
    QCheckBox* unifyStock_;
    QLineEdit* stockValue_;
    std::array<QLineEdit*, 3> replaceFrom_{};
    std::array<QLineEdit*, 3> replaceTo_{};
    QRadioButton* layout4_;
    QRadioButton* layout5_;
    QPushButton* saveButton_;
    FixedSettings live_;
    // What the job reads from a number box while it holds no usable number: its last number.
    SettingsPage lastNumbers_;
    std::string iniPath_;
    bool loading_ = false;
};

}  // namespace tessaloom
