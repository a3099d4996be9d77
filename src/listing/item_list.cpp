/*
 * Keeps the item rows, one selection flag per row and a count of rows per trimmed item number, all
 * guarded by one mutex. Changes update the three together under the lock and then call Notify,
 * which runs the change listener outside it. The counts let AppendNewRows refuse an item already
 * listed with one lookup, while AppendRow, AppendRows and ReplaceAll may hold an item more than
 * once. Bulk removals rebuild the counts with CountIds rather than adjusting them row by row.
 */
#include "listing/item_list.h"

#include <utility>

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// Item numbers are compared without the blanks around them; a row without one is never a
// duplicate.
std::string IdKey(const std::string& id) { return TrimBlanks(id); }

}  // namespace

// Keeps the first row of each trimmed item number: for ids "7", " 7" and "" the second row is
// dropped, the empty one kept, and 1 is returned.
std::size_t RemoveDuplicateItems(std::vector<ItemRow>& rows) {
    std::unordered_map<std::string, bool> seen;
    std::vector<ItemRow> kept;
    kept.reserve(rows.size());
    for (ItemRow& row : rows) {
        // emplace reports false for a key already seen, which marks a later duplicate; the
        // empty-key test comes first so rows without an item number never enter the map.
        if (std::string key = IdKey(row.id); !key.empty() && !seen.emplace(key, true).second) {
            continue;
        }
        kept.push_back(std::move(row));
    }
    // Moving a row out leaves rows at its old size, so this difference still counts the dropped
    // rows.
    const std::size_t removed = rows.size() - kept.size();
    rows = std::move(kept);
    return removed;
}

void ItemList::AppendRow(ItemRow row) {
    {
        std::lock_guard lock(mutex_);
        // No duplicate check here: a count may go above one, which is why the map counts rows
        // rather than marking presence.
        if (std::string key = IdKey(row.id); !key.empty()) ++idCounts_[key];
        rows_.push_back(std::move(row));
        selected_.push_back(false);
    }
    Notify();
}

void ItemList::AppendRows(std::vector<ItemRow> rows) {
    if (rows.empty()) return;
    {
        std::lock_guard lock(mutex_);
        for (auto& row : rows) {
            if (std::string key = IdKey(row.id); !key.empty()) ++idCounts_[key];
            rows_.push_back(std::move(row));
            selected_.push_back(false);
        }
    }
    Notify();
}

std::size_t ItemList::AppendNewRows(std::vector<ItemRow> rows) {
    std::size_t skipped = 0;
    bool appended = false;
    {
        std::lock_guard lock(mutex_);
        for (auto& row : rows) {
            if (std::string key = IdKey(row.id); !key.empty()) {
                // operator[] creates a zero count for a new number; above zero means the list or
                // an earlier given row holds it. Example: list holds 123, rows 123, 456, 456 give
                // skipped 2 and one 456 appended.
                std::size_t& count = idCounts_[key];
                if (count > 0) {
                    ++skipped;
                    continue;
                }
                ++count;
            }
            rows_.push_back(std::move(row));
            selected_.push_back(false);
            appended = true;
        }
    }
    // No notification when rows was empty or every row was a duplicate.
    if (appended) Notify();
    return skipped;
}

bool ItemList::AppendNewRow(ItemRow row) {
    std::vector<ItemRow> rows;
    rows.push_back(std::move(row));
    return AppendNewRows(std::move(rows)) == 0;
}

// The key is trimmed before the lock is taken; an empty or all-blank id is never reported as
// contained.
bool ItemList::ContainsItem(const std::string& id) const {
    const std::string key = IdKey(id);
    std::lock_guard lock(mutex_);
    auto found = idCounts_.find(key);
    return !key.empty() && found != idCounts_.end() && found->second > 0;
}

// Takes no lock itself; callers hold it.
void ItemList::CountIds() {
    idCounts_.clear();
    for (const ItemRow& row : rows_) {
        if (std::string key = IdKey(row.id); !key.empty()) ++idCounts_[key];
    }
}

// Caller holds the lock. The entry is dropped only when its count reaches zero, so an item still
// held by another row stays counted.
void ItemList::ForgetId(const std::string& id) {
    auto found = idCounts_.find(IdKey(id));
    if (found == idCounts_.end()) return;
    if (--found->second == 0) idCounts_.erase(found);
}

std::size_t ItemList::RowCount() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
}

// Returns a copy made under the lock, so the caller gets the row whole while other threads change
// the list.
std::optional<ItemRow> ItemList::GetRow(std::size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= rows_.size()) return std::nullopt;
    return rows_[index];
}

std::string ItemList::GetCell(std::size_t index, ItemColumn column) const {
    std::lock_guard lock(mutex_);
    if (index >= rows_.size()) return {};
    const ItemRow& row = rows_[index];
    switch (column) {
        case ItemColumn::Name:
            return row.name;
        case ItemColumn::Price:
            return row.price;
        case ItemColumn::Address:
            return row.address;
        case ItemColumn::Id:
            return row.id;
    }
    return {};
}

bool ItemList::RemoveRow(std::size_t index) {
    {
        std::lock_guard lock(mutex_);
        if (index >= rows_.size()) return false;
        // The count is lowered while the row's id is still at hand; selected_ is erased at the
        // same index to stay aligned with rows_.
        ForgetId(rows_[index].id);
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
        selected_.erase(selected_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    Notify();
    return true;
}

void ItemList::Clear() {
    {
        std::lock_guard lock(mutex_);
        rows_.clear();
        selected_.clear();
        idCounts_.clear();
    }
    Notify();
}

std::vector<ItemRow> ItemList::Rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

void ItemList::ReplaceAll(std::vector<ItemRow> rows) {
    {
        std::lock_guard lock(mutex_);
        rows_ = std::move(rows);
        selected_.assign(rows_.size(), false);
        CountIds();
    }
    Notify();
}

void ItemList::SelectRow(std::size_t index) { SetSelected(index, true); }

void ItemList::SetSelected(std::size_t index, bool selected) {
    {
        std::lock_guard lock(mutex_);
        if (index >= selected_.size()) return;
        selected_[index] = selected;
    }
    Notify();
}

bool ItemList::IsSelected(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < selected_.size() && selected_[index];
}

void ItemList::ClearSelection() {
    {
        std::lock_guard lock(mutex_);
        selected_.assign(rows_.size(), false);
    }
    Notify();
}

std::vector<std::size_t> ItemList::SelectedRows() const {
    std::lock_guard lock(mutex_);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < selected_.size(); ++i) {
        if (selected_[i]) out.push_back(i);
    }
    return out;
}

std::size_t ItemList::RemoveRowsWhere(const std::function<bool(const ItemRow&)>& remove) {
    std::size_t removed = 0;
    {
        std::lock_guard lock(mutex_);
        std::vector<ItemRow> kept;
        std::vector<bool> keptSelection;
        kept.reserve(rows_.size());
        keptSelection.reserve(rows_.size());
        // selected_ is read at the same index as rows_, relying on the two vectors having equal
        // length; counts are rebuilt once after the pass.
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (remove(rows_[i])) {
                ++removed;
                continue;
            }
            kept.push_back(std::move(rows_[i]));
            keptSelection.push_back(selected_[i]);
        }
        rows_ = std::move(kept);
        selected_ = std::move(keptSelection);
        CountIds();
    }
    if (removed > 0) Notify();
    return removed;
}

std::size_t ItemList::RemoveItems(const std::unordered_set<std::string>& ids) {
    return RemoveRowsWhere([&ids](const ItemRow& row) {
        const std::string key = IdKey(row.id);
        return !key.empty() && ids.count(key) != 0;
    });
}

std::size_t ItemList::DeleteSelected() {
    std::size_t removed = 0;
    {
        std::lock_guard lock(mutex_);
        std::vector<ItemRow> kept;
        kept.reserve(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            // Every kept row was unselected, so the selection is afterwards reset to all false for
            // the new size.
            if (selected_[i]) {
                ++removed;
            } else {
                kept.push_back(std::move(rows_[i]));
            }
        }
        rows_ = std::move(kept);
        selected_.assign(rows_.size(), false);
        CountIds();
    }
    // Notifies even when nothing was selected and no row was removed.
    Notify();
    return removed;
}

std::size_t ItemList::RemoveRowsWithoutId() {
    // Tests the raw id, not the trimmed one, so a row whose id is only blanks is kept.
    return RemoveRowsWhere([](const ItemRow& row) { return row.id.empty(); });
}

void ItemList::SetChangeListener(ChangeListener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

// The listener is copied under the lock and called after it is released, so a listener that calls
// back into the list does not try to take the non-recursive mutex its caller holds.
void ItemList::Notify() {
    ChangeListener listener;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
    }
    if (listener) listener();
}

}  // namespace tessaloom
