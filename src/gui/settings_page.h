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
    // The "保存配置" click: writes the file and tells the user.
    void Save();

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

private:
    // The page's sections, top to bottom, and the signals that publish every change.
    void AddPictureOptions(QVBoxLayout* column);
    void AddItemOptions(QVBoxLayout* column);
    void AddReplacements(QVBoxLayout* column);
    void AddLayoutOptions(QVBoxLayout* column);
    void ConnectChanges();
    void PublishPage();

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
    std::string iniPath_;
    bool loading_ = false;
};

}  // namespace tessaloom
