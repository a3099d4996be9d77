#include "item_list_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QMetaObject>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>
#include <iterator>

#include "gui_text.h"

namespace tessaloom {

namespace {

// Addresses differ at their ends (the host, the item number): the middle gives way.
class MiddleElision final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
    }
};

}  // namespace

ItemListModel::ItemListModel(QObject* parent) : QAbstractTableModel(parent) {}

int ItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ItemListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kListColumnCount;
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const ItemRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (static_cast<ListColumn>(index.column())) {
        case ListColumn::Name:
            return FromGbk(row.name);
        case ListColumn::Price:
            return FromGbk(row.price);
        case ListColumn::Address:
            return FromGbk(row.address);
        case ListColumn::Id:
            return FromGbk(row.id);
        case ListColumn::Status: {
            if (role == Qt::DisplayRole) return StatusText(row.id);
            // The whole cause, however narrow the column.
            const auto found = statuses_.find(row.id);
            if (found != statuses_.end() && found->second.state == RowState::Failed) {
                return FromGbk(found->second.cause);
            }
            return StatusText(row.id);
        }
    }
    return {};
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    static const char* const kTitles[] = {"名称", "价格", "宝贝地址", "ID", "状态"};
    static_assert(std::size(kTitles) == kListColumnCount);
    if (section < 0 || section >= kListColumnCount) return {};
    return Ui(kTitles[section]);
}

void ItemListModel::StartRun(const std::vector<std::string>& itemNumbers) {
    statuses_.clear();
    for (const std::string& number : itemNumbers) statuses_[number] = RowStatus{};
    StatusesChanged();
}

void ItemListModel::SetStatus(const std::string& itemNumber, RowStatus status) {
    statuses_[itemNumber] = std::move(status);
    StatusesChanged();
}

void ItemListModel::EndRun() {
    for (auto it = statuses_.begin(); it != statuses_.end();) {
        it = it->second.state == RowState::Failed ? std::next(it) : statuses_.erase(it);
    }
    StatusesChanged();
}

std::optional<RowStatus> ItemListModel::StatusOf(const std::string& itemNumber) const {
    const auto found = statuses_.find(itemNumber);
    if (found == statuses_.end()) return std::nullopt;
    return found->second;
}

void ItemListModel::SetStatuses(std::unordered_map<std::string, RowStatus> statuses) {
    statuses_ = std::move(statuses);
    StatusesChanged();
}

QString ItemListModel::StatusText(const std::string& itemNumber) const {
    const auto found = statuses_.find(itemNumber);
    if (found == statuses_.end()) return {};
    const RowStatus& status = found->second;
    switch (status.state) {
        case RowState::Waiting:
            return Ui("等待");
        case RowState::Running:
            return Ui("正在生成");
        case RowState::Done:
            if (status.missingPictures > 0) {
                return Ui("完成，缺少 %1 张图片").arg(status.missingPictures);
            }
            return Ui("完成");
        case RowState::Failed:
            return Ui("失败：") + FromGbk(status.cause);
    }
    return {};
}

void ItemListModel::StatusesChanged() {
    if (rows_.empty()) return;
    const int column = static_cast<int>(ListColumn::Status);
    emit dataChanged(index(0, column), index(static_cast<int>(rows_.size()) - 1, column),
                     {Qt::DisplayRole, Qt::ToolTipRole});
}

void ItemListModel::SetRows(std::vector<ItemRow> rows) {
    const std::size_t old = rows_.size();
    bool appended = rows.size() > old;
    for (std::size_t i = 0; appended && i < old; ++i) appended = rows[i] == rows_[i];
    if (appended) {
        beginInsertRows({}, static_cast<int>(old), static_cast<int>(rows.size()) - 1);
        rows_ = std::move(rows);
        endInsertRows();
        return;
    }
    if (rows == rows_) return;
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

const ItemRow* ItemListModel::Row(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<std::size_t>(index)];
}

ItemListView::ItemListView(ItemList& list, QWidget* parent)
    : QTableView(parent), list_(list), model_(new ItemListModel(this)) {
    setObjectName(QStringLiteral("itemList"));
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setAlternatingRowColors(true);
    verticalHeader()->setDefaultSectionSize(20);
    // The name takes what the other columns leave; they keep widths that show a price, an
    // item number, an address (shortened in the middle, where it says least) and a state.
    QHeaderView* header = horizontalHeader();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(40);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(static_cast<int>(ListColumn::Name), QHeaderView::Stretch);
    static const int kWidths[] = {0, 64, 150, 96, 96};
    static_assert(std::size(kWidths) == kListColumnCount);
    for (int c = 1; c < kListColumnCount; ++c) setColumnWidth(c, kWidths[c]);
    setItemDelegateForColumn(static_cast<int>(ListColumn::Address), new MiddleElision(this));
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                PushSelection(selected, deselected);
            });
    list_.SetChangeListener([this] { ScheduleRefresh(); });
    Refresh();
}

ItemListView::~ItemListView() { list_.SetChangeListener(nullptr); }

void ItemListView::ScheduleRefresh() {
    // Changes arrive from any thread, often many at once: one refresh per burst, on the
    // window's thread, a little later.
    if (refreshPending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(40, this, [this] { Refresh(); }); },
        Qt::QueuedConnection);
}

void ItemListView::Refresh() {
    refreshPending_.store(false);
    model_->SetRows(list_.Rows());
    const std::vector<std::size_t> selected = list_.SelectedRows();
    QItemSelection selection;
    const int last = model_->columnCount() - 1;
    for (const std::size_t row : selected) {
        const int r = static_cast<int>(row);
        if (r >= model_->rowCount()) continue;
        selection.select(model_->index(r, 0), model_->index(r, last));
    }
    applyingSelection_ = true;
    if (selection != selectionModel()->selection()) {
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    applyingSelection_ = false;
    emit RowCountChanged(model_->rowCount());
}

void ItemListView::PushSelection(const QItemSelection& selected, const QItemSelection& deselected) {
    if (applyingSelection_) return;
    // Only the rows the user changed. The view shows a copy, so a row takes the change only
    // while it still stands where it is shown.
    const auto apply = [this](const QItemSelection& rows, bool select) {
        for (const QModelIndex& index : rows.indexes()) {
            if (index.column() != 0) continue;
            const auto row = static_cast<std::size_t>(index.row());
            const ItemRow* shown = model_->Row(index.row());
            if (shown != nullptr && list_.GetRow(row) == *shown) list_.SetSelected(row, select);
        }
    };
    apply(deselected, false);
    apply(selected, true);
}

int ItemListView::CurrentRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    int first = rows.front().row();
    for (const QModelIndex& index : rows) first = std::min(first, index.row());
    return first;
}

namespace {
QStringList LocalFiles(const QMimeData* mime) {
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    return paths;
}
}  // namespace

void ItemListView::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void ItemListView::dragMoveEvent(QDragMoveEvent* event) {
    if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void ItemListView::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    emit ListFilesDropped(paths);
}

}  // namespace tessaloom
