#include "package/item_worker.h"

#include "listing/item_list.h"
#include "listing/pasted_address.h"
#include "package/failures.h"
#include "package/field_transforms.h"
#include "package/item_fetch.h"
#include "package/log_lines.h"
#include "package/package_writer.h"
#include "package/pictures.h"
#include "support/gbk_text.h"

namespace tessaloom {

Flow ProcessItem(WorkerState& worker, RunContext& run) {
    JobState& job = *run.job;
    const int total = job.ItemTotal();
    worker.missingPictures = 0;
    worker.missingPictureList.clear();
    if (FetchItemDocument(worker.itemNumber, worker, run) == Flow::Stop) return Flow::Stop;
    // A failed item logs its cause, never the success lines. The item still goes through
    // every stage, so its log shows each step as users know it; with an empty document, or once
    // the item has failed, the stages find nothing to do and make no request.
    run.Log(LineBasicInfoStart(worker.thread, worker.row, total));
    worker.record = ReadItemRecord(worker.document);
    if (TransformItemRecord(worker.record, run.settings, [&job] { return job.StopRequested(); }) ==
        Flow::Stop) {
        return Flow::Stop;
    }
    // An answer that reads as a document but holds no item (no title) would make an empty
    // row: such an item fails here, with that cause, before any line says it came.
    if (worker.failure.empty() && worker.record.title.empty()) {
        worker.failure = SimpleCause(NoItemCause());
    }
    const bool fetched = worker.failure.empty();
    if (fetched) run.Log(LineBasicInfoDone(worker.thread, worker.row, total));
    run.Log(LineDescriptionStart(worker.thread, worker.row, total));
    if (fetched) run.Log(LineDescriptionDone(worker.thread, worker.row, total));
    PrefetchPictures(worker, run);
    if (DescriptionPictures(worker, run) == Flow::Stop) return Flow::Stop;
    if (MainPictures(worker, run) == Flow::Stop) return Flow::Stop;
    if (PropertyPictures(worker, run) == Flow::Stop) return Flow::Stop;
    worker.pictures.End();
    if (!worker.failure.empty()) {
        run.Log(LineItemFailed(worker.thread, worker.row, total, worker.itemNumber,
                               worker.failure.text));
        run.failures.Add(worker.failure, worker.itemNumber);
        run.events.ItemFailed({worker.row, worker.itemNumber, worker.failure});
    } else {
        const std::string row =
            BuildPackageRow(worker.record, worker.pictureField, worker.itemNumber,
                            run.settings.Program().packageLayout, run.mallHost);
        // A row that arrives after a confirmed stop is not in the package, so its item is not
        // recorded as packaged.
        bool written = false;
        if (!row.empty()) {
            std::lock_guard marking(run.rowMarking);
            if (job.AppendPackageRow(row)) {
                written = true;
                if (!run.journal.Append(worker.itemNumber, row) && run.journal.TakeFirstFailure()) {
                    run.Log(LineJournalFailed(Utf8ToGbk(run.journalPath), run.journal.Problem()));
                }
                run.packagedItems.insert(TrimBlanks(worker.itemNumber));
                if (worker.missingPictures > 0) {
                    run.failures.AddMissingPictures();
                    run.Log(LineItemWrittenWithoutPictures(worker.thread, worker.row, total,
                                                           worker.missingPictures));
                }
            }
        }
        if (written) {
            run.events.ItemWritten({worker.row, worker.itemNumber, worker.missingPictures, false,
                                    worker.missingPictureList});
        }
    }
    run.Log(LineItemDone(worker.thread, worker.row, total));
    return Flow::Go;
}

void ItemWorker(int thread, std::shared_ptr<RunContext> run, const FinishRunCallback& finish) {
    JobState& job = *run->job;
    WorkerState worker;
    worker.thread = thread;
    worker.pictures.Attach(run->picturePool.get());
    int lastRow = 0;
    for (;;) {
        if (job.CheckPoint() == Flow::Stop) return;
        const std::optional<int> row = job.ClaimRow();
        if (!row) break;
        worker.row = *row;
        lastRow = *row;
        const std::size_t index = static_cast<std::size_t>(*row - 1);
        worker.itemNumber = run->list.GetCell(index, ItemColumn::Id);
        if (run->takenOver.count(worker.itemNumber) != 0) {
            // Its row is in the journal of an interrupted run: done without a request.
            const bool taken = job.CountTakenOverRow();
            if (taken) run->events.ItemWritten({*row, worker.itemNumber, 0, true});
            run->rowsFinished.fetch_add(1, std::memory_order_relaxed);
            run->events.RowFinished();
            continue;
        }
        // A description's "//" pictures are asked for with the scheme of the item's own page.
        worker.itemPageScheme = SchemeOf(run->list.GetCell(index, ItemColumn::Address));
        run->Log(LineItemStart(thread, *row, job.ItemTotal(),
                               run->list.GetCell(index, ItemColumn::Name)));
        run->events.ItemStarted(*row, worker.itemNumber);
        if (ProcessItem(worker, *run) == Flow::Stop) return;
        run->rowsFinished.fetch_add(1, std::memory_order_relaxed);
        run->events.RowFinished();
    }
    // The last worker to leave ends the run: it alone writes the package and the summary.
    if (job.LeaveRun() && finish) finish(thread, lastRow);
}

}  // namespace tessaloom
