// The capture page's list view over the core's ItemList. The list changes on any thread (the
// listing threads append, the workers select and the end of a run removes); the view takes a
// copy of the rows on the window thread, a moment after each change, and keeps its selection
// and the list's selection the same in both directions.
#pragma once

#include <QAbstractTableModel>
#include <QItemSelection>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <atomic>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "listing/item_list.h"
#include "package/missing_picture.h"

namespace tessaloom {

// Where a row stands in a run, shown in the list's status column.
enum class RowState {
    Waiting,
    Running,
    Done,
    Failed,
    TakenOver,   // its package row came from the journal of an interrupted run
    NotReached,  // the run was stopped before the row was done
    Unwritten,   // done, but the run ended without writing the package
};

struct RowStatus {
    RowState state = RowState::Waiting;
    std::string cause;                    // GBK; why a failed row failed
    int missingPictures = 0;              // pictures a done row's item went without
    std::vector<MissingPicture> missing;  // which, and why (when the run said so)
};

// What the list shows of a row's pictures: "主图 2/5：HTTP 404；属性图 1/3：连接超时".
QString MissingPicturesText(const std::vector<MissingPicture>& missing);

// The list's columns as the view shows them.
enum class ListColumn { Name = 0, Price = 1, Address = 2, Id = 3, Status = 4 };
inline constexpr int kListColumnCount = 5;

class ItemListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ItemListModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Takes the rows as they stand; appended rows are inserted, anything else resets.
    void SetRows(std::vector<ItemRow> rows);
    const ItemRow* Row(int index) const;

    // Row states are kept by item number, so they follow a row that moves up when rows
    // before it are deleted.
    // A run starts over these items: every one waits, earlier states are forgotten.
    void StartRun(const std::vector<std::string>& itemNumbers);
    void SetStatus(const std::string& itemNumber, RowStatus status);
    // The run is over: rows it never reached say so, failures stay, done rows whose package
    // was written are forgotten (they have left the list) and those of a run that wrote none
    // say that they are not in a package.
    void EndRun(bool packageWritten);
    // The status column's text of an item ("等待", "失败：…"); empty when it has none.
    QString StatusText(const std::string& itemNumber) const;
    // The widest status text any row shows now, in the view's font.
    int WidestStatus(const QFontMetrics& metrics) const;
    // An item's state, and every state at once (the window's work brought back at start-up).
    std::optional<RowStatus> StatusOf(const std::string& itemNumber) const;
    // The same without a copy; null when the item has none. Valid until the states change.
    const RowStatus* FindStatus(const std::string& itemNumber) const;
    void SetStatuses(std::unordered_map<std::string, RowStatus> statuses);

    // The source row of an item, or -1.
    int RowOf(const std::string& itemNumber) const;

signals:
    void StatusesUpdated();

private:
    void StatusesChanged();

    std::vector<ItemRow> rows_;
    std::unordered_map<std::string, RowStatus> statuses_;
};

// Which rows the state filter lets through.
enum class StateFilter { All, Waiting, Failed, MissingPictures };

// The list as the view shows it: sorted by any column (price and item number as numbers, the
// state by its kind), and filtered by a text (in any column) and by state. Unsorted it keeps
// the list's order.
class ItemListProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ItemListProxy(ItemListModel* source, QObject* parent = nullptr);
    void SetText(const QString& text);
    void SetStateFilter(StateFilter filter);
    bool Filtering() const { return !text_.isEmpty() || filter_ != StateFilter::All; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    ItemListModel* source_;
    QString text_;
    StateFilter filter_ = StateFilter::All;
};

class ItemListView : public QTableView {
    Q_OBJECT
public:
    ItemListView(ItemList& list, QWidget* parent = nullptr);
    ~ItemListView() override;
    ItemListModel* Model() const { return model_; }
    ItemListProxy* Proxy() const { return proxy_; }
    // The list row under the current selection (the first selected in the list), or -1.
    int CurrentRow() const;
    // The list rows selected and shown (a filter may hide selected rows).
    std::vector<std::size_t> ShownSelectedRows() const;
    // Copies the list into the view now (tests, and after the window's own commands).
    void Refresh();
    // Selects this list row alone and scrolls to it.
    void SelectAndShow(std::size_t row);
    // The row being worked on: shown, unless the user scrolled away from the rows a run
    // works on (scrolling back to it, or a new run, follows again).
    void FollowItem(const std::string& itemNumber);
    void StartFollowing();
    bool Following() const { return following_; }
    // The status column as wide as its widest text, as far as the other columns leave room.
    void FitStatusColumn();

signals:
    void RowCountChanged(int rows);
    void ListFilesDropped(const QStringList& paths);
    // The Delete key with rows selected.
    void DeleteRequested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ScheduleRefresh();
    void PushSelection(const QItemSelection& selected, const QItemSelection& deselected);
    void OnScrolled();

    ItemList& list_;
    ItemListModel* model_;
    ItemListProxy* proxy_;
    std::atomic<bool> refreshPending_{false};
    bool applyingSelection_ = false;
    bool following_ = true;
    bool autoScrolling_ = false;
    bool fitPending_ = false;
    std::string followed_;  // the item last followed
};

}  // namespace tessaloom
