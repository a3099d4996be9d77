#include "item_list_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QMetaObject>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "gui_text.h"

namespace tessaloom {

ItemListModel::ItemListModel(QObject* parent) : QAbstractTableModel(parent) {}

int ItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ItemListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const ItemRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
        case 0:
            return FromGbk(row.name);
        case 1:
            return FromGbk(row.price);
        case 2:
            return FromGbk(row.address);
        case 3:
            return FromGbk(row.id);
        default:
            return {};
    }
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    static const char* const kTitles[] = {"名称", "价格", "宝贝地址", "ID"};
    if (section < 0 || section > 3) return {};
    return Ui(kTitles[section]);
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
    horizontalHeader()->setStretchLastSection(false);
    static const int kWidths[] = {500, 100, 50, 100};
    for (int c = 0; c < 4; ++c) setColumnWidth(c, kWidths[c]);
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
    // Only the rows the user changed: rows that workers select meanwhile keep their mark. The
    // view shows a copy, so a row takes the change only while it still stands where it is shown.
    const auto apply = [this](const QItemSelection& rows, bool select) {
        for (const QModelIndex& index : rows.indexes()) {
            if (index.column() != 0) continue;
            const auto row = static_cast<std::size_t>(index.row());
            const ItemRow* shown = model_->Row(index.row());
            if (shown != nullptr && list_.GetRow(row) == *shown) list_.SetSelected(row, select);
        }
    };
    if (keepMarks_ && !deselected.isEmpty()) {
        ScheduleRefresh();  // the view shows the marks again
    } else {
        apply(deselected, false);
    }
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
