/*
 * Keeps the item list, each row's status, the save path and the settings page in the kept-work
 * file, and brings them back at start-up. The constructor wires the list model's signals, the
 * save-path edit and the settings page to Changed. Changed only marks a write as pending and
 * starts a half-second single-shot timer, whose timeout calls Flush to write once for the whole
 * burst. Restore has to run first: until it sets keeping_, changes are ignored. Stop flushes what
 * is pending and ends the keeping.
 */
#include "window_keeper.h"

#include <cstdio>
#include <unordered_map>

#include "app/time_text.h"
#include "capture_page.h"
#include "gui_text.h"
#include "kept_work.h"
#include "settings_page.h"
#include "support/activity_log.h"
#include "support/file_io.h"
#include "support/gbk_text.h"

namespace tessaloom {

WindowKeeper::WindowKeeper(CapturePage& capture, SettingsPageWidget& settings, QObject* parent)
    : QObject(parent), capture_(capture), settings_(settings) {
    // Single shot and never restarted by later changes, so under a steady stream of edits the file
    // is still rewritten at most 500 ms after the first unwritten change.
    timer_.setSingleShot(true);
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, [this] { Flush(); });
    // The list's view takes every change of the list, from any thread, and every row state.
    ItemListModel* model = capture_.View().Model();
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { Changed(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { Changed(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { Changed(); });
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { Changed(); });
    connect(&capture_, &CapturePage::SavePathEdited, this, [this] { Changed(); });
    connect(&settings_, &SettingsPageWidget::Changed, this, [this] { Changed(); });
}

void WindowKeeper::Restore() {
    // A second call does nothing, so the kept work is loaded at most once.
    if (keeping_) return;
    path_ = KeptWorkPath();
    std::string text;
    if (ReadWholeFile(path_, text)) {
        if (std::optional<KeptWork> kept = ParseKeptWork(text)) {
            if (kept->settings) {
                // Which boxes can be ticked stays as options.ini decided it.
                const SettingsPage loaded = settings_.Page();
                SettingsPage page = *kept->settings;
                // The kept settings give the ticks, but whether each box can be ticked is copied
                // from the page just loaded from options.ini.
                page.downloadDescriptionPictures.enabled =
                    loaded.downloadDescriptionPictures.enabled;
                page.taobaoSpaceOnly.enabled = loaded.taobaoSpaceOnly.enabled;
                page.adjustPrice.enabled = loaded.adjustPrice.enabled;
                page.unifyStock.enabled = loaded.unifyStock.enabled;
                settings_.SetPage(page);
            }
            if (!kept->savePath.empty()) capture_.SetSavePath(FromNative(kept->savePath));
            std::vector<ItemRow> rows;
            std::unordered_map<std::string, RowStatus> statuses;
            rows.reserve(kept->rows.size());
            for (KeptRow& row : kept->rows) {
                // Nothing runs after a restart: only what a run left stays.
                if (row.status && row.status->state != RowState::Waiting &&
                    row.status->state != RowState::Running) {
                    statuses[row.row.id] = std::move(*row.status);
                }
                rows.push_back(std::move(row.row));
            }
            // These calls fire the model's signals, but keeping_ is still false, so the restore
            // itself writes nothing back.
            capture_.List().ReplaceAll(std::move(rows));
            capture_.View().Refresh();
            // Statuses are keyed by item id, so they are handed over after the rows they belong to
            // are in place.
            capture_.View().Model()->SetStatuses(std::move(statuses));
        } else {
            // Kept aside, not overwritten: what it holds may still be read by hand.
            const std::string aside = path_ + ".unreadable";
            std::rename(path_.c_str(), aside.c_str());
            capture_.Log().Append(DateTimeText() + Gbk("  上次保存的宝贝列表无法读取，已改名为 ") +
                                  Utf8ToGbk(aside));
        }
    }
    // Set even when there was no file or it could not be read, so later changes start a new
    // kept-work file.
    keeping_ = true;
}

void WindowKeeper::Changed() {
    if (!keeping_) return;
    pending_ = true;
    // The first change of a burst starts the clock; later ones ride along.
    if (!timer_.isActive()) timer_.start();
}

void WindowKeeper::Flush() {
    // Stopping the timer first means a direct call, such as the one from Stop, is not followed by
    // a second write when the timer would have fired.
    timer_.stop();
    if (!keeping_ || !pending_) return;
    pending_ = false;
    Write();
}

void WindowKeeper::Stop() {
    Flush();
    keeping_ = false;
}

void WindowKeeper::Write() {
    KeptWork work;
    work.savePath = capture_.SavePathBytes();
    work.settings = settings_.Page();
    const std::vector<ItemRow> rows = capture_.List().Rows();
    const ItemListModel* model = capture_.View().Model();
    work.rows.reserve(rows.size());
    for (const ItemRow& row : rows) work.rows.push_back({row, model->StatusOf(row.id)});

    const std::size_t slash = path_.rfind('/');
    // Creates the parent folder before writing; a path with no slash, or one whose only slash is
    // the first character, skips this.
    if (slash != std::string::npos && slash > 0) MakeFolders(path_.substr(0, slash));
    if (WriteFileAtomically(path_, KeptWorkText(work))) {
        failureTold_ = false;
        return;
    }
    // After a failure, further failures stay quiet until a write succeeds and clears the flag.
    if (failureTold_) return;
    failureTold_ = true;
    capture_.Log().Append(DateTimeText() + Gbk("  宝贝列表无法保存到 ") + Utf8ToGbk(path_) +
                          Gbk("，重新启动后将无法恢复！"));
}

}  // namespace tessaloom
