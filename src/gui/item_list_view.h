// The capture page's list view over the core's ItemList. The list changes on any thread (the
// listing threads append, the workers select and the end of a run removes); the view takes a
// copy of the rows on the window thread, a moment after each change, and keeps its selection
// and the list's selection the same in both directions.
#pragma once

#include <QAbstractTableModel>
#include <QItemSelection>
#include <QTableView>
#include <atomic>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "listing/item_list.h"

namespace tessaloom {

// Where a row stands in a run, shown in the list's status column.
enum class RowState { Waiting, Running, Done, Failed };

struct RowStatus {
    RowState state = RowState::Waiting;
    std::string cause;        // GBK; why a failed row failed
    int missingPictures = 0;  // pictures a done row's item went without
};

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
    // The run is over: rows it never reached wait no longer, and only failures stay (the
    // done rows have left the list with their package, or stay for another run when no
    // package was written).
    void EndRun();
    // The status column's text of an item ("等待", "失败：…"); empty when it has none.
    QString StatusText(const std::string& itemNumber) const;
    // An item's state, and every state at once (the window's work brought back at start-up).
    std::optional<RowStatus> StatusOf(const std::string& itemNumber) const;
    void SetStatuses(std::unordered_map<std::string, RowStatus> statuses);

private:
    void StatusesChanged();

    std::vector<ItemRow> rows_;
    std::unordered_map<std::string, RowStatus> statuses_;
};

class ItemListView : public QTableView {
    Q_OBJECT
public:
    ItemListView(ItemList& list, QWidget* parent = nullptr);
    ~ItemListView() override;
    ItemListModel* Model() const { return model_; }
    // The row under the current selection (the first selected), or -1.
    int CurrentRow() const;
    // Copies the list into the view now (tests, and after the window's own commands).
    void Refresh();
    // While a run marks its finished rows, the user's clicks add to the selection but take no
    // mark away: a finished row left unmarked would stay in the list and be packaged again.

signals:
    void RowCountChanged(int rows);
    void ListFilesDropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ScheduleRefresh();
    void PushSelection(const QItemSelection& selected, const QItemSelection& deselected);

    ItemList& list_;
    ItemListModel* model_;
    std::atomic<bool> refreshPending_{false};
    bool applyingSelection_ = false;
};

}  // namespace tessaloom
