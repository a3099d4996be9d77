// The list of items to copy. Thread-safe: listing threads append, generation workers read and
// select, the window changes it; every operation is one step under the list's lock, and a row
// is always appended or read whole.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tessaloom {

struct ItemRow {
    std::string name;     // 名称
    std::string price;    // 价格
    std::string address;  // 宝贝地址
    std::string id;       // ID
    bool operator==(const ItemRow&) const = default;
};

// Leaves out every row whose item number an earlier row has (item numbers compared without
// the blanks around them; rows without one are all kept); returns how many were left out.
std::size_t RemoveDuplicateItems(std::vector<ItemRow>& rows);

enum class ItemColumn { Name = 0, Price = 1, Address = 2, Id = 3 };

class ItemList {
public:
    // Called after every change, outside the lock, on the thread that made the change.
    using ChangeListener = std::function<void()>;

    void AppendRow(ItemRow row);
    void AppendRows(std::vector<ItemRow> rows);
    // The list holds each item once: these append only the rows whose item number is not in
    // the list yet (nor earlier among the given rows). A row without item number is always
    // appended. They return how many rows were left out as duplicates.
    std::size_t AppendNewRows(std::vector<ItemRow> rows);
    bool AppendNewRow(ItemRow row);  // false: the item is already in the list
    bool ContainsItem(const std::string& id) const;
    std::size_t RowCount() const;
    std::optional<ItemRow> GetRow(std::size_t index) const;
    std::string GetCell(std::size_t index, ItemColumn column) const;
    bool RemoveRow(std::size_t index);
    void Clear();
    std::vector<ItemRow> Rows() const;
    void ReplaceAll(std::vector<ItemRow> rows);

    // Selection: a set of row positions that moves with the rows.
    void SelectRow(std::size_t index);
    void SetSelected(std::size_t index, bool selected);
    bool IsSelected(std::size_t index) const;
    void ClearSelection();
    std::vector<std::size_t> SelectedRows() const;
    // Removes the selected rows themselves; returns how many.
    std::size_t DeleteSelected();
    // Removes every row whose ID is empty; returns how many.
    std::size_t RemoveRowsWithoutId();
    // Removes every row whose item number (compared without the blanks around it) is one of
    // `ids`; the other rows keep their selection. Returns how many were removed.
    std::size_t RemoveItems(const std::unordered_set<std::string>& ids);

    void SetChangeListener(ChangeListener listener);

private:
    // Removes the rows `remove` picks under the lock; the others keep their selection.
    std::size_t RemoveRowsWhere(const std::function<bool(const ItemRow&)>& remove);
    void Notify();
    void CountIds();  // under the lock, after a change of many rows
    void ForgetId(const std::string& id);
    std::unordered_map<std::string, std::size_t> idCounts_;  // trimmed item number: rows
    mutable std::mutex mutex_;
    std::vector<ItemRow> rows_;
    std::vector<bool> selected_;
    ChangeListener listener_;
};

}  // namespace tessaloom
