/*
 * Shows an ItemList as a sortable, filterable table that also carries each row's run state.
 * ItemListModel holds a copy of the list's rows and a map from item number to RowStatus;
 * ItemListProxy filters and sorts on top of it, and ItemListView displays the proxy. Changes to
 * the list arrive through its change listener and are batched into a delayed Refresh on the
 * window's thread, which copies the rows in and reapplies the list's selection; selections the
 * user makes travel back to the list through PushSelection. Status changes schedule a delayed fit
 * of the state column, and during a run the view follows the working row until the user scrolls it
 * out of sight.
 */
#include "item_list_view.h"

#include <QAbstractItemView>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <iterator>
#include <set>

#include "gui_text.h"

namespace tessaloom {

namespace {

// Addresses differ at their ends (the host, the item number): the middle gives way.
class MiddleElision final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base class fills the option from the model first; only the elision mode is overridden
    // afterwards, so a long address loses its middle and keeps both ends.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
    }
};

// A state is shown whole when the column has room for it; a cut-off text gets its tooltip,
// which then says it all, and so does a text whose tooltip says more (which pictures).
class StatusDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // For a failed row the cell shows a prefix plus the cause while the tooltip holds the cause
    // alone, so the tooltip is contained in the cell and stays hidden while the text fits; a done
    // row with missing pictures has a tooltip that adds the picture list, so that tooltip is
    // always shown.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() == QEvent::ToolTip) {
            const QString shown = index.data(Qt::DisplayRole).toString();
            const QString whole = index.data(Qt::ToolTipRole).toString();
            // The text's room: the cell less the margins the style leaves around a text.
            const int room = option.rect.width() - 8;
            if (shown.contains(whole) && option.fontMetrics.horizontalAdvance(shown) <= room) {
                QToolTip::hideText();
                event->ignore();
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
};

// The margin a cell's text keeps on either side (the style's, with a little air).
constexpr int kCellMargin = 8;
// The width kept for the stretched name column when FitStatusColumn works out how much room the
// state column may take.
constexpr int kNameMinimum = 80;

// Every kind other than Main gets the second label.
const char* MissingKindName(MissingPicture::Kind kind) {
    return kind == MissingPicture::Kind::Main ? "主图" : "属性图";
}

}  // namespace

// Each picture becomes its kind, index/count, then its cause, and the parts are joined with
// full-width semicolons; an empty vector gives empty text.
QString MissingPicturesText(const std::vector<MissingPicture>& missing) {
    QStringList parts;
    for (const MissingPicture& picture : missing) {
        parts << Ui(MissingKindName(picture.kind)) +
                     QStringLiteral(" %1/%2").arg(picture.index).arg(picture.count) + Ui("：") +
                     FromGbk(picture.cause);
    }
    return parts.join(Ui("；"));
}

ItemListModel::ItemListModel(QObject* parent) : QAbstractTableModel(parent) {}

// A flat table: only the invisible root has rows and columns.
int ItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ItemListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kListColumnCount;
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    // Rows past the copied rows, and any role other than display or tooltip, give an empty
    // variant.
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
        // Display shows StatusText. The tooltip gives a failed row's bare cause, a row with
        // missing pictures its state text followed by the picture list, and any other row the
        // state text; a row with no status entry gets empty text.
        case ListColumn::Status: {
            if (role == Qt::DisplayRole) return StatusText(row.id);
            // The whole cause, however narrow the column.
            const auto found = statuses_.find(row.id);
            if (found != statuses_.end() && found->second.state == RowState::Failed) {
                return FromGbk(found->second.cause);
            }
            if (found != statuses_.end() && !found->second.missing.empty()) {
                return StatusText(row.id) + Ui("：") + MissingPicturesText(found->second.missing);
            }
            return StatusText(row.id);
        }
    }
    return {};
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Vertical headers are 1-based row numbers.
    if (orientation == Qt::Vertical) return section + 1;
    static const char* const kTitles[] = {"名称", "价格", "宝贝地址", "ID", "状态"};
    static_assert(std::size(kTitles) == kListColumnCount);
    if (section < 0 || section >= kListColumnCount) return {};
    return Ui(kTitles[section]);
}

// Replaces every status with a default RowStatus for exactly the run's item numbers; rows outside
// the run lose whatever state they had.
void ItemListModel::StartRun(const std::vector<std::string>& itemNumbers) {
    statuses_.clear();
    for (const std::string& number : itemNumbers) statuses_[number] = RowStatus{};
    StatusesChanged();
}

// The status is stored even for an item that has no row. StatusesUpdated goes out before the row
// lookup, so the view's fit timer starts either way; only a row that is present gets dataChanged.
// RowOf is a linear scan.
void ItemListModel::SetStatus(const std::string& itemNumber, RowStatus status) {
    statuses_[itemNumber] = std::move(status);
    // One row's cell changes: the rest of the list (and a sorted or filtered view of it) need
    // not be looked at again.
    emit StatusesUpdated();
    const int row = RowOf(itemNumber);
    if (row < 0) return;
    const QModelIndex cell = index(row, static_cast<int>(ListColumn::Status));
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::ToolTipRole});
}

// Waiting and running rows become not reached; done and taken-over rows lose their entry (a blank
// cell) when the package was written and otherwise become unwritten; the remaining states are
// kept. Erasing moves the iterator on, so continue skips the increment.
void ItemListModel::EndRun(bool packageWritten) {
    for (auto it = statuses_.begin(); it != statuses_.end();) {
        RowStatus& status = it->second;
        switch (status.state) {
            case RowState::Waiting:
            case RowState::Running:
                // A fresh status with only the state set, so no cause or picture count from the
                // run is carried over.
                status = RowStatus{RowState::NotReached, {}, 0, {}};
                break;
            case RowState::Done:
            case RowState::TakenOver:
                if (packageWritten) {
                    it = statuses_.erase(it);
                    continue;
                }
                status.state = RowState::Unwritten;
                break;
            case RowState::Failed:
            case RowState::NotReached:
            case RowState::Unwritten:
                break;
        }
        ++it;
    }
    StatusesChanged();
}

int ItemListModel::RowOf(const std::string& itemNumber) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == itemNumber) return static_cast<int>(i);
    }
    return -1;
}

// StatusText depends only on the state, the picture count and the cause, so statuses are keyed on
// those three, joined by a unit separator so fields cannot run together, and only the first status
// with each key is measured.
int ItemListModel::WidestStatus(const QFontMetrics& metrics) const {
    // Rows of one state mostly share their text: each text is measured once.
    std::set<std::string> seen;
    int widest = 0;
    for (const auto& [itemNumber, status] : statuses_) {
        std::string key = std::to_string(static_cast<int>(status.state)) + '\x1f' +
                          std::to_string(status.missingPictures) + '\x1f' + status.cause;
        if (!seen.insert(std::move(key)).second) continue;
        widest = std::max(widest, metrics.horizontalAdvance(StatusText(itemNumber)));
    }
    return widest;
}

// StatusOf returns a copy that can be kept; the pointer from FindStatus holds only until statuses_
// changes.
std::optional<RowStatus> ItemListModel::StatusOf(const std::string& itemNumber) const {
    const RowStatus* status = FindStatus(itemNumber);
    if (status == nullptr) return std::nullopt;
    return *status;
}

const RowStatus* ItemListModel::FindStatus(const std::string& itemNumber) const {
    const auto found = statuses_.find(itemNumber);
    return found == statuses_.end() ? nullptr : &found->second;
}

// Replaces the whole map and repaints the state column.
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
        case RowState::TakenOver:
            return Ui("完成（上次中断的运行）");
        case RowState::NotReached:
            return Ui("未处理：运行已停止");
        case RowState::Unwritten:
            return Ui("完成，未写入数据包");
    }
    return {};
}

// One dataChanged covers the whole state column; with no rows only StatusesUpdated goes out, since
// index(0, column) would be invalid.
void ItemListModel::StatusesChanged() {
    emit StatusesUpdated();
    if (rows_.empty()) return;
    const int column = static_cast<int>(ListColumn::Status);
    emit dataChanged(index(0, column), index(static_cast<int>(rows_.size()) - 1, column),
                     {Qt::DisplayRole, Qt::ToolTipRole});
}

// When the new rows start with every old row unchanged, only the tail is inserted, which keeps
// selection and scroll position: 3 old rows and 5 new rows whose first 3 match insert rows 3 to 4.
// Identical rows do nothing. Anything else, such as fewer or reordered rows, resets the model,
// which also refits the state column through modelReset.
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

// Null for an index outside the copied rows.
const ItemRow* ItemListModel::Row(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<std::size_t>(index)];
}

// ----- sorting and filtering -----

ItemListProxy::ItemListProxy(ItemListModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
    setSourceModel(source);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    // With a dynamic sort filter the proxy re-sorts and refilters on its own when source rows or
    // cells change.
    setDynamicSortFilter(true);
}

// The text is trimmed before it is compared, so a change that only adds spaces at the ends does
// not refilter.
void ItemListProxy::SetText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed == text_) return;
    text_ = trimmed;
    invalidateFilter();
}

void ItemListProxy::SetStateFilter(StateFilter filter) {
    if (filter == filter_) return;
    filter_ = filter;
    invalidateFilter();
}

// The state filter is applied first, then the text, which is matched case-insensitively against
// the displayed text of every column, the state text included. A row whose index is out of range
// is hidden.
bool ItemListProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    const ItemRow* row = source_->Row(sourceRow);
    if (row == nullptr) return false;
    const RowStatus* status = source_->FindStatus(row->id);
    switch (filter_) {
        case StateFilter::All:
            break;
        case StateFilter::Waiting:
            // Rows still to do: never run, waiting in this run, or left by a stopped one.
            if (status && status->state != RowState::Waiting &&
                status->state != RowState::NotReached) {
                return false;
            }
            break;
        case StateFilter::Failed:
            if (!status || status->state != RowState::Failed) return false;
            break;
        case StateFilter::MissingPictures:
            if (!status || status->missingPictures == 0) return false;
            break;
    }
    if (text_.isEmpty()) return true;
    for (int c = 0; c < kListColumnCount; ++c) {
        const QString cell =
            source_->data(source_->index(sourceRow, c), Qt::DisplayRole).toString();
        if (cell.contains(text_, Qt::CaseInsensitive)) return true;
    }
    return false;
}

namespace {

// Prices and item numbers compare as numbers; a cell without one sorts before every number.
std::optional<double> NumberIn(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Rows with no status rank 0, so they come first in ascending order; a done row that lacks
// pictures ranks before a complete one.
int StateRank(const RowStatus* status) {
    if (!status) return 0;
    switch (status->state) {
        case RowState::Running:
            return 1;
        case RowState::Waiting:
            return 2;
        case RowState::NotReached:
            return 3;
        case RowState::Failed:
            return 4;
        case RowState::Done:
            return status->missingPictures > 0 ? 5 : 6;
        case RowState::TakenOver:
            return 7;
        case RowState::Unwritten:
            return 8;
    }
    return 9;
}

}  // namespace

// Price and ID compare numerically, so "9" comes before "10" although text order would put "10"
// first. The state column compares by rank, and everything else, or a tie, falls back to
// locale-aware text and then to source row order, which keeps equal cells in the list's order.
bool ItemListProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const ItemRow* a = source_->Row(left.row());
    const ItemRow* b = source_->Row(right.row());
    if (a == nullptr || b == nullptr) return QSortFilterProxyModel::lessThan(left, right);
    const QString textA = left.data(Qt::DisplayRole).toString();
    const QString textB = right.data(Qt::DisplayRole).toString();
    switch (static_cast<ListColumn>(left.column())) {
        case ListColumn::Price:
        case ListColumn::Id: {
            const std::optional<double> x = NumberIn(textA);
            const std::optional<double> y = NumberIn(textB);
            if (x && y && *x != *y) return *x < *y;
            // When exactly one side has a number, the side without one is the lesser; when both
            // lack one, or the numbers are equal, the text comparison below decides.
            if (x.has_value() != y.has_value()) return !x.has_value();
            break;
        }
        case ListColumn::Status: {
            const int x = StateRank(source_->FindStatus(a->id));
            const int y = StateRank(source_->FindStatus(b->id));
            if (x != y) return x < y;
            break;
        }
        case ListColumn::Name:
        case ListColumn::Address:
            break;
    }
    const int order = textA.localeAwareCompare(textB);
    if (order != 0) return order < 0;
    return left.row() < right.row();  // equal cells keep the list's order
}

// ----- the view -----

ItemListView::ItemListView(ItemList& list, QWidget* parent)
    : QTableView(parent),
      list_(list),
      model_(new ItemListModel(this)),
      proxy_(new ItemListProxy(model_, this)) {
    setObjectName(QStringLiteral("itemList"));
    setModel(proxy_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setAlternatingRowColors(true);
    // Every row is 20 pixels high.
    verticalHeader()->setDefaultSectionSize(20);
    // The name takes what the other columns leave; they keep widths that show a price, an
    // item number, an address (shortened in the middle, where it says least); the state takes
    // what its text needs.
    QHeaderView* header = horizontalHeader();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(40);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(static_cast<int>(ListColumn::Name), QHeaderView::Stretch);
    // Index 0 is unused because the name column stretches; the loop starts at 1.
    static const int kWidths[] = {0, 64, 150, 96, 60};
    static_assert(std::size(kWidths) == kListColumnCount);
    for (int c = 1; c < kListColumnCount; ++c) setColumnWidth(c, kWidths[c]);
    setItemDelegateForColumn(static_cast<int>(ListColumn::Address), new MiddleElision(this));
    setItemDelegateForColumn(static_cast<int>(ListColumn::Status), new StatusDelegate(this));
    // A click on a header sorts by its column, again the other way, a third time back to the
    // list's own order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSortIndicatorClearable(true);
    setSortingEnabled(true);
    setAcceptDrops(true);
    // Drops land on the viewport, so it must accept them as well.
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                PushSelection(selected, deselected);
            });
    // States change many at a time during a run: the column is fitted once a moment later.
    connect(model_, &ItemListModel::StatusesUpdated, this, [this] {
        if (fitPending_) return;
        fitPending_ = true;
        QTimer::singleShot(100, this, [this] {
            fitPending_ = false;
            FitStatusColumn();
        });
    });
    // A reset changes every row at once, so the column is fitted immediately.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { FitStatusColumn(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { OnScrolled(); });
    // The listener is removed in the destructor, so the list never calls into a view that is gone.
    list_.SetChangeListener([this] { ScheduleRefresh(); });
    Refresh();
}

ItemListView::~ItemListView() { list_.SetChangeListener(nullptr); }

// Only the first caller in a burst posts; the rest return until Refresh clears the flag. The
// posted call runs on the view's thread and waits a further 40 ms there before refreshing.
void ItemListView::ScheduleRefresh() {
    // Changes arrive from any thread, often many at once: one refresh per burst, on the
    // window's thread, a little later.
    if (refreshPending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(40, this, [this] { Refresh(); }); },
        Qt::QueuedConnection);
}

// The flag is cleared first, so a change that arrives during Refresh schedules another one. The
// list's selected rows are mapped through the proxy, skipping rows beyond the copy and rows hidden
// by the filter; applyingSelection_ stops PushSelection from echoing this selection back, and it
// is applied only when it differs from the current one.
void ItemListView::Refresh() {
    refreshPending_.store(false);
    model_->SetRows(list_.Rows());
    const std::vector<std::size_t> selected = list_.SelectedRows();
    QItemSelection selection;
    const int last = model_->columnCount() - 1;
    for (const std::size_t row : selected) {
        const int r = static_cast<int>(row);
        if (r >= model_->rowCount()) continue;
        const QModelIndex first = proxy_->mapFromSource(model_->index(r, 0));
        if (!first.isValid()) continue;  // filtered out
        selection.select(first, proxy_->index(first.row(), last));
    }
    applyingSelection_ = true;
    if (selection != selectionModel()->selection()) {
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    applyingSelection_ = false;
    // Reports the unfiltered row count.
    emit RowCountChanged(model_->rowCount());
}

// Only column-0 indexes are used, so each row is handled once. The row is compared with the
// model's copy because the list may have changed since the last Refresh and its index may now hold
// a different item.
void ItemListView::PushSelection(const QItemSelection& selected, const QItemSelection& deselected) {
    if (applyingSelection_) return;
    // Only the rows the user changed. The view shows a copy, so a row takes the change only
    // while it still stands where it is shown.
    const auto apply = [this](const QItemSelection& rows, bool select) {
        for (const QModelIndex& index : rows.indexes()) {
            if (index.column() != 0) continue;
            const QModelIndex source = proxy_->mapToSource(index);
            if (!source.isValid()) continue;
            const auto row = static_cast<std::size_t>(source.row());
            const ItemRow* shown = model_->Row(source.row());
            if (shown != nullptr && list_.GetRow(row) == *shown) list_.SetSelected(row, select);
        }
    };
    apply(deselected, false);
    apply(selected, true);
}

// The lowest source row among the selected rows, or -1 when nothing is selected.
int ItemListView::CurrentRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    int first = -1;
    for (const QModelIndex& index : rows) {
        const int source = proxy_->mapToSource(index).row();
        if (source >= 0 && (first < 0 || source < first)) first = source;
    }
    return first;
}

// Only rows selected in the view count, so rows hidden by the filter are never included; the
// result is in ascending source order.
std::vector<std::size_t> ItemListView::ShownSelectedRows() const {
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        const int source = proxy_->mapToSource(index).row();
        if (source >= 0) rows.push_back(static_cast<std::size_t>(source));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// An out-of-range row does nothing. The selection is set on the list and Refresh carries it into
// the view; when the filter hides the row, it stays selected in the list but nothing scrolls.
void ItemListView::SelectAndShow(std::size_t row) {
    if (row >= list_.RowCount()) return;
    list_.ClearSelection();
    list_.SetSelected(row, true);
    Refresh();
    const QModelIndex shown = proxy_->mapFromSource(model_->index(static_cast<int>(row), 0));
    if (!shown.isValid()) return;
    setCurrentIndex(shown);  // keeps the selection: setCurrentIndex selects the row alone
    // Lays out pending rows so that scrollTo uses current geometry after the refresh.
    executeDelayedItemsLayout();
    scrollTo(shown, QAbstractItemView::EnsureVisible);
}

void ItemListView::StartFollowing() {
    following_ = true;
    followed_.clear();
}

// The item is recorded even when not following, so OnScrolled can resume following it;
// autoScrolling_ keeps this scroll from counting as the user's.
void ItemListView::FollowItem(const std::string& itemNumber) {
    followed_ = itemNumber;
    if (!following_) return;
    const int source = model_->RowOf(itemNumber);
    if (source < 0) return;
    const QModelIndex shown = proxy_->mapFromSource(model_->index(source, 0));
    if (!shown.isValid()) return;
    autoScrolling_ = true;
    executeDelayedItemsLayout();  // rows just added have their room before the view moves
    scrollTo(shown, QAbstractItemView::EnsureVisible);
    autoScrolling_ = false;
}

// A followed row that is gone or filtered out stops following; otherwise following resumes only
// while the row's rectangle overlaps the viewport, e.g. with a 400-pixel viewport a row whose top
// is at 420 is not followed.
void ItemListView::OnScrolled() {
    if (autoScrolling_ || followed_.empty()) return;
    // The user's own scrolling: the view follows again once the working row is in sight.
    const int source = model_->RowOf(followed_);
    const QModelIndex shown =
        source < 0 ? QModelIndex() : proxy_->mapFromSource(model_->index(source, 0));
    if (!shown.isValid()) {
        following_ = false;
        return;
    }
    const QRect cell = visualRect(shown);
    following_ = cell.bottom() >= 0 && cell.top() < viewport()->height();
}

// needed is the wider of the widest state text and the title, plus 16; room is the viewport width
// less the visible price, address and ID columns and 80 for the name. With a 600-pixel viewport
// and widths 64+150+96, room is 210: needing 130 gives 130 and needing 300 gives 210, while a
// 400-pixel viewport gives room 10, which is raised to the 40-pixel minimum.
void ItemListView::FitStatusColumn() {
    QHeaderView* header = horizontalHeader();
    const int status = static_cast<int>(ListColumn::Status);
    const QString title = model_->headerData(status, Qt::Horizontal, Qt::DisplayRole).toString();
    const int needed = std::max(model_->WidestStatus(fontMetrics()),
                                header->fontMetrics().horizontalAdvance(title)) +
                       2 * kCellMargin;
    int others = kNameMinimum;
    for (const ListColumn c : {ListColumn::Price, ListColumn::Address, ListColumn::Id}) {
        if (!header->isSectionHidden(static_cast<int>(c))) {
            others += header->sectionSize(static_cast<int>(c));
        }
    }
    const int room = viewport()->width() - others;
    const int width = std::max(header->minimumSectionSize(), std::min(needed, room));
    if (header->sectionSize(status) != width) header->resizeSection(status, width);
}

// Delete without modifiers emits DeleteRequested only when something is selected, and the key is
// accepted either way so it goes no further; other keys get the table's own handling.
void ItemListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        if (selectionModel()->hasSelection()) emit DeleteRequested();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// The state column's room depends on the viewport width, so it is refitted after every resize.
void ItemListView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    FitStatusColumn();
}

namespace {
// Keeps only local file URLs; null data or data without URLs gives an empty list.
QStringList LocalFiles(const QMimeData* mime) {
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    return paths;
}
}  // namespace

// Enter and move both accept a drag only when it carries at least one local file.
void ItemListView::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void ItemListView::dragMoveEvent(QDragMoveEvent* event) {
    if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

// Non-local URLs are dropped silently; reading the files is left to whoever receives
// ListFilesDropped.
void ItemListView::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    emit ListFilesDropped(paths);
}

}  // namespace tessaloom
