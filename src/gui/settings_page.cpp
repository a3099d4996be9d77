/*
 * Builds the settings tab and keeps a published SettingsPage in step with its controls. The
 * constructor lays out four sections, types in the default numbers, wires every control to
 * PublishPage and publishes once. PublishPage reads the controls through Page and swaps any number
 * box without a usable number for the last good text kept in lastNumbers_. It then hands the
 * result to live_, which the running job reads. SetPage fills the controls with loading_ raised,
 * so the per-control signals publish nothing, and publishes once at the end. Save and RunProblem
 * check the raw controls, not the patched copy.
 */
#include "settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui_text.h"

namespace tessaloom {
namespace {

// A bold label in the label's own font; it has no parent until a layout adds it to the page.
QLabel* Heading(const char* text) {
    auto* label = new QLabel(Ui(text));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QFrame* Rule() {
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    return rule;
}

QLabel* Note(const char* text) {
    auto* label = new QLabel(Ui(text));
    label->setStyleSheet(QStringLiteral("color: #6b7280;"));
    return label;
}

// setFixedWidth sets both minimum and maximum; the replacement boxes later lower only their
// minimum, so they can shrink but never grow past this width.
QLineEdit* Box(const char* name, int width) {
    auto* box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(name));
    box->setFixedWidth(width);
    return box;
}

}  // namespace

SettingsPageWidget::SettingsPageWidget(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* tabs = new QTabWidget;
    outer->addWidget(tabs);
    auto* page = new QWidget;
    tabs->addTab(page, Ui("宝贝采集设置"));
    auto* column = new QVBoxLayout(page);
    column->setSpacing(6);
    AddPictureOptions(column);
    AddItemOptions(column);
    AddReplacements(column);
    AddLayoutOptions(column);
    column->addStretch();

    // The form's own values before any load.
    pricePercent_->setText(QStringLiteral("100"));
    priceDecimals_->setText(QStringLiteral("0"));
    stockValue_->setText(QStringLiteral("100"));
    // Connected only after the defaults are typed in, so those setText calls publish nothing; the
    // PublishPage below then sends them once and, where they count as numbers, records them in
    // lastNumbers_.
    ConnectChanges();
    PublishPage();
}

void SettingsPageWidget::AddPictureOptions(QVBoxLayout* column) {
    // 宝贝图片选项
    column->addWidget(Heading("宝贝图片选项"));
    column->addWidget(Rule());
    auto* pictures = new QHBoxLayout;
    downloadPictures_ = new QCheckBox(Ui("下载描述图片"));
    downloadPictures_->setObjectName(QStringLiteral("downloadDescriptionPicturesCheck"));
    taobaoOnly_ = new QCheckBox(Ui("只下载淘宝空间图片"));
    taobaoOnly_->setObjectName(QStringLiteral("pictureSpaceOnlyCheck"));
    pictures->addWidget(downloadPictures_);
    pictures->addWidget(taobaoOnly_);
    pictures->addWidget(Note("（只有“下载描述图片”选择时才有效）"));
    pictures->addStretch();
    column->addLayout(pictures);
    auto* failure = new QHBoxLayout;
    failure->addWidget(new QLabel(Ui("描述图片下载失败处理方式：")));
    failurePolicy_ = new QComboBox;
    failurePolicy_->setObjectName(QStringLiteral("pictureFailurePolicyCombo"));
    // The drop-down starts with no choice (index -1); only a load or the user picks a policy.
    for (const std::string& text : kFailurePolicyTexts) failurePolicy_->addItem(FromGbk(text));
    failurePolicy_->setCurrentIndex(-1);
    failure->addWidget(failurePolicy_);
    failure->addWidget(Note("（建议选择带删除的选项）"));
    failure->addStretch();
    column->addLayout(failure);
}

void SettingsPageWidget::AddItemOptions(QVBoxLayout* column) {
    // 宝贝信息选项
    column->addWidget(Heading("宝贝信息选项"));
    column->addWidget(Rule());
    auto* price = new QHBoxLayout;
    price->addWidget(new QLabel(Ui("宝贝价格：")));
    adjustPrice_ = new QCheckBox(Ui("价格调整"));
    adjustPrice_->setObjectName(QStringLiteral("adjustPriceCheck"));
    pricePercent_ = Box("pricePercentBox", 60);
    priceDecimals_ = Box("priceDecimalsBox", 40);
    price->addWidget(adjustPrice_);
    price->addWidget(pricePercent_);
    price->addWidget(new QLabel(Ui("％ 保留小数位")));
    price->addWidget(priceDecimals_);
    price->addStretch();
    column->addLayout(price);
    auto* stock = new QHBoxLayout;
    stock->addWidget(new QLabel(Ui("宝贝库存：")));
    unifyStock_ = new QCheckBox(Ui("库存统一为"));
    unifyStock_->setObjectName(QStringLiteral("unifyStockCheck"));
    stockValue_ = Box("stockValueBox", 60);
    stock->addWidget(unifyStock_);
    stock->addWidget(stockValue_);
    stock->addStretch();
    column->addLayout(stock);
}

void SettingsPageWidget::AddReplacements(QVBoxLayout* column) {
    // 替换设置
    column->addWidget(Heading("替换设置"));
    column->addWidget(Rule());
    auto* replace = new QGridLayout;
    // These arrays run in step with replaceFrom_ and replaceTo_: grid row i holds label, from box,
    // arrow and to box.
    static const char* const kRowLabels[] = {"替换一：", "替换二：", "替换三："};
    static const char* const kFromNames[] = {"replaceFromBox1", "replaceFromBox2",
                                             "replaceFromBox3"};
    static const char* const kToNames[] = {"replaceToBox1", "replaceToBox2", "replaceToBox3"};
    for (int i = 0; i < 3; ++i) {
        replaceFrom_[static_cast<std::size_t>(i)] = Box(kFromNames[i], 200);
        replaceTo_[static_cast<std::size_t>(i)] = Box(kToNames[i], 200);
        // The page fits the window at its first size: the boxes give way before it grows.
        replaceFrom_[static_cast<std::size_t>(i)]->setMinimumWidth(140);
        replaceTo_[static_cast<std::size_t>(i)]->setMinimumWidth(140);
        replace->addWidget(new QLabel(Ui(kRowLabels[i])), i, 0);
        replace->addWidget(replaceFrom_[static_cast<std::size_t>(i)], i, 1);
        replace->addWidget(new QLabel(QStringLiteral("-->")), i, 2);
        replace->addWidget(replaceTo_[static_cast<std::size_t>(i)], i, 3);
    }
    auto* note =
        new QLabel(Ui("说明： 替换只是简单的替换，比如QQ、手机号等\n"
                      "替换的对象是 宝贝标题跟宝贝描述信息里面的内容"));
    note->setWordWrap(true);
    note->setMinimumWidth(150);
    note->setFrameShape(QFrame::StyledPanel);
    note->setMargin(6);
    // The note spans all three rows in column 4. Columns 1, 3 and the empty column 5 share the
    // spare width, so the note column keeps its own size.
    replace->addWidget(note, 0, 4, 3, 1);
    replace->setColumnStretch(1, 1);
    replace->setColumnStretch(3, 1);
    replace->setColumnStretch(5, 1);
    column->addLayout(replace);
}

void SettingsPageWidget::AddLayoutOptions(QVBoxLayout* column) {
    // 生成选项
    column->addWidget(Heading("生成选项"));
    column->addWidget(Rule());
    auto* layout = new QHBoxLayout;
    // Both buttons end up under the same parent widget, so Qt's auto-exclusive radio buttons make
    // checking one uncheck the other.
    layout4_ = new QRadioButton(Ui("生成淘宝助理4.X数据"));
    layout4_->setObjectName(QStringLiteral("layout4Radio"));
    layout5_ = new QRadioButton(Ui("生成淘宝助理5.X数据"));
    layout5_->setObjectName(QStringLiteral("layout5Radio"));
    layout->addWidget(layout4_);
    layout->addWidget(layout5_);
    layout->addStretch();
    saveButton_ = new QPushButton(Ui("保存配置"));
    saveButton_->setMinimumWidth(96);
    layout->addWidget(saveButton_);
    column->addLayout(layout);
}

void SettingsPageWidget::ConnectChanges() {
    // The picture-space box means something only with description pictures: it follows the
    // description-pictures box at once (before the change is published).
    connect(downloadPictures_, &QCheckBox::toggled, taobaoOnly_, &QWidget::setEnabled);
    // Every change reaches the running job at once, saved or not.
    for (QCheckBox* box : {downloadPictures_, taobaoOnly_, adjustPrice_, unifyStock_}) {
        connect(box, &QCheckBox::toggled, this, [this] { PublishPage(); });
    }
    for (QLineEdit* box : {pricePercent_, priceDecimals_, stockValue_}) {
        connect(box, &QLineEdit::textChanged, this, [this] { PublishPage(); });
    }
    for (std::size_t i = 0; i < 3; ++i) {
        connect(replaceFrom_[i], &QLineEdit::textChanged, this, [this] { PublishPage(); });
        connect(replaceTo_[i], &QLineEdit::textChanged, this, [this] { PublishPage(); });
    }
    // Only layout4_ is watched: any switch between the two radios toggles layout4_ exactly once,
    // giving one publish per switch.
    connect(failurePolicy_, &QComboBox::currentIndexChanged, this, [this] { PublishPage(); });
    connect(layout4_, &QRadioButton::toggled, this, [this] { PublishPage(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { Save(); });
}

// Each check box is recorded with both its checked and its enabled state, so SetPage can restore a
// disabled box. Texts are converted to GBK.
SettingsPage SettingsPageWidget::Page() const {
    SettingsPage page;
    page.downloadDescriptionPictures = {downloadPictures_->isChecked(),
                                        downloadPictures_->isEnabled()};
    page.taobaoSpaceOnly = {taobaoOnly_->isChecked(), taobaoOnly_->isEnabled()};
    page.failurePolicyIndex = failurePolicy_->currentIndex();
    page.adjustPrice = {adjustPrice_->isChecked(), adjustPrice_->isEnabled()};
    page.pricePercent = ToGbk(pricePercent_->text());
    page.priceDecimals = ToGbk(priceDecimals_->text());
    page.unifyStock = {unifyStock_->isChecked(), unifyStock_->isEnabled()};
    page.stockValue = ToGbk(stockValue_->text());
    for (std::size_t i = 0; i < 3; ++i) {
        page.replaceFrom[i] = ToGbk(replaceFrom_[i]->text());
        page.replaceTo[i] = ToGbk(replaceTo_[i]->text());
    }
    // With neither radio checked, as before any load, this reads as Version5.
    page.selectedLayout = layout4_->isChecked() ? PackageLayout::Version4 : PackageLayout::Version5;
    return page;
}

void SettingsPageWidget::SetPage(const SettingsPage& page) {
    // Suppresses the publish each setChecked or setText would trigger, so the job never sees a
    // half-loaded page.
    loading_ = true;
    const auto set = [](QCheckBox* box, const CheckBoxState& state) {
        box->setChecked(state.checked);
        box->setEnabled(state.enabled);
    };
    set(downloadPictures_, page.downloadDescriptionPictures);
    set(taobaoOnly_, page.taobaoSpaceOnly);
    // Overrides the enabled flag just restored: the picture-space box follows the
    // description-pictures box whatever the page said. The toggled connection alone would miss
    // this when the checked state does not change.
    taobaoOnly_->setEnabled(downloadPictures_->isChecked());
    // An index the drop-down does not have leaves it as it stands.
    if (page.failurePolicyIndex >= -1 && page.failurePolicyIndex < failurePolicy_->count()) {
        // -1 is accepted and clears the choice.
        failurePolicy_->setCurrentIndex(page.failurePolicyIndex);
    }
    set(adjustPrice_, page.adjustPrice);
    pricePercent_->setText(FromGbk(page.pricePercent));
    priceDecimals_->setText(FromGbk(page.priceDecimals));
    set(unifyStock_, page.unifyStock);
    stockValue_->setText(FromGbk(page.stockValue));
    for (std::size_t i = 0; i < 3; ++i) {
        replaceFrom_[i]->setText(FromGbk(page.replaceFrom[i]));
        replaceTo_[i]->setText(FromGbk(page.replaceTo[i]));
    }
    // Checking one radio unchecks the other, so one call is enough in each case.
    if (page.selectedLayout == PackageLayout::Version4) {
        layout4_->setChecked(true);
    } else {
        layout5_->setChecked(true);
    }
    loading_ = false;
    // One publish for the whole load, after loading_ drops.
    PublishPage();
}

void SettingsPageWidget::PublishPage() {
    if (loading_) return;
    // A box being retyped passes through empty: the job goes on with its last number meanwhile,
    // never with a price of 0.
    SettingsPage page = Page();
    for (const NumberBox box :
         {NumberBox::PricePercent, NumberBox::PriceDecimals, NumberBox::StockValue}) {
        // Example: while pricePercent_ is cleared to be retyped, its empty text fails the check,
        // so the page sent carries the kept "100". Once a valid number is typed, it replaces the
        // kept text.
        std::string& text = NumberBoxText(page, box);
        std::string& last = NumberBoxText(lastNumbers_, box);
        if (NumberBoxHoldsNumber(box, text)) {
            last = text;
        } else {
            text = last;
        }
    }
    // Only this copy is patched; the controls keep what the user typed.
    live_.SetPage(page);
    emit Changed();
}

// StockValue leaves the switch and reaches the final return, which also covers any value outside
// the enum.
QLineEdit* SettingsPageWidget::BoxOf(NumberBox box) const {
    switch (box) {
        case NumberBox::PricePercent:
            return pricePercent_;
        case NumberBox::PriceDecimals:
            return priceDecimals_;
        case NumberBox::StockValue:
            break;
    }
    return stockValue_;
}

QString SettingsPageWidget::NumberMessage(NumberBox box, const char* ending) const {
    QString text;
    switch (box) {
        case NumberBox::PricePercent:
            text = Ui("“价格调整”的百分比必须填写大于 0 的数字（100 为原价）");
            break;
        case NumberBox::PriceDecimals:
            text = Ui("“保留小数位”必须填写 0 到 99 的整数");
            break;
        case NumberBox::StockValue:
            text = Ui("“库存统一为”的库存必须填写整数");
            break;
    }
    // Joined with a full-width comma and the ending, for example the stock message followed by
    // "设置没有保存！".
    return text + Ui("，") + Ui(ending);
}

QString SettingsPageWidget::RunProblem() const {
    // Checks the controls as they stand, not the patched copy in live_. A box emptied mid-edit
    // blocks a run even though the job keeps reading its last number.
    const std::optional<NumberBox> box = FirstInvalidNumberBox(Page(), true);
    return box ? NumberMessage(*box, "无法生成数据包！") : QString();
}

void SettingsPageWidget::FocusInvalidNumber(bool onlyInUse) {
    const std::optional<NumberBox> box = FirstInvalidNumberBox(Page(), onlyInUse);
    if (!box) return;
    BoxOf(*box)->setFocus(Qt::OtherFocusReason);
    // Selecting the text lets the next keystrokes replace the bad value outright.
    BoxOf(*box)->selectAll();
}

void SettingsPageWidget::Load(const std::string& iniPath) {
    iniPath_ = iniPath;
    // LoadOptions starts from the form's current values rather than a blank page.
    SettingsPage page = Page();
    ProgramOptions program;
    LoadOptions(iniPath, page, program);
    SetPage(page);
    // SetPage has already published and emitted Changed by now, while live_ still held the old
    // program options.
    live_.SetProgram(program);
}

void SettingsPageWidget::Save() {
    // Passes false, unlike RunProblem, so a box a run would not read still blocks saving.
    if (const std::optional<NumberBox> box = FirstInvalidNumberBox(Page(), false)) {
        FocusInvalidNumber(false);
        emit Message(NumberMessage(*box, "设置没有保存！"));
        return;
    }
    // Falls back to the default file when no path was loaded or set.
    if (iniPath_.empty()) iniPath_ = OptionsFilePath();
    ProgramOptions program = live_.Program();
    const SaveOptionsResult result = SaveOptions(iniPath_, Page(), program);
    // The program options come back from SaveOptions and are stored in live_ whatever the result,
    // even when the write failed.
    live_.SetProgram(program);
    switch (result) {
        case SaveOptionsResult::Saved:
            emit Message(Ui("已经保存！"));
            break;
        case SaveOptionsResult::NoFailurePolicy:
            emit Message(Ui("请设置图片下载失败处理方式"));
            break;
        case SaveOptionsResult::WriteFailed:
            emit Message(Ui("配置文件无法写入，设置没有保存！\n") +
                         QString::fromStdString(iniPath_));
            break;
    }
}

}  // namespace tessaloom
