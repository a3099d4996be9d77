#include "package/item_worker.h"

#include "listing/item_list.h"
#include "package/field_transforms.h"
#include "package/item_fetch.h"
#include "package/log_lines.h"
#include "package/package_writer.h"
#include "package/pictures.h"

namespace tessaloom {

Flow ProcessItem(WorkerState& worker, RunContext& run) {
    JobState& job = *run.job;
    const int total = job.ItemTotal();
    if (FetchItemDocument(worker.itemNumber, worker, run) == Flow::Stop) return Flow::Stop;
    run.Log(LineBasicInfoStart(worker.thread, worker.row, total));
    worker.record = ReadItemRecord(worker.document);
    if (TransformItemRecord(worker.record, run.settings, [&job] { return job.StopRequested(); }) ==
        Flow::Stop) {
        return Flow::Stop;
    }
    run.Log(LineBasicInfoDone(worker.thread, worker.row, total));
    run.Log(LineDescriptionStart(worker.thread, worker.row, total));
    run.Log(LineDescriptionDone(worker.thread, worker.row, total));
    if (DescriptionPictures(worker, run) == Flow::Stop) return Flow::Stop;
    if (MainPictures(worker, run) == Flow::Stop) return Flow::Stop;
    if (PropertyPictures(worker, run) == Flow::Stop) return Flow::Stop;
    if (!worker.record.title.empty()) {
        const std::string row =
            BuildPackageRow(worker.record, worker.pictureField, worker.itemNumber,
                            run.settings.Program().packageLayout, run.mallHost);
        // A row that arrives after a confirmed stop is not in the package, so its list row is
        // not marked as done.
        if (!row.empty()) {
            std::lock_guard marking(run.rowMarking);
            if (job.AppendPackageRow(row)) {
                run.journal.Append(worker.itemNumber, row);
                const std::size_t index = static_cast<std::size_t>(worker.row - 1);
                run.list.SelectRow(index);
                run.markedRows.push_back(index);
            }
        }
    }
    run.Log(LineItemDone(worker.thread, worker.row, total));
    return Flow::Go;
}

void ItemWorker(int thread, std::shared_ptr<RunContext> run, const FinishRunCallback& finish) {
    JobState& job = *run->job;
    WorkerState worker;
    worker.thread = thread;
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
            {
                std::lock_guard marking(run->rowMarking);
                if (job.CountTakenOverRow()) {
                    run->list.SelectRow(index);
                    run->markedRows.push_back(index);
                }
            }
            run->rowsFinished.fetch_add(1, std::memory_order_relaxed);
            run->events.RowFinished();
            continue;
        }
        run->Log(LineItemStart(thread, *row, job.ItemTotal(),
                               run->list.GetCell(index, ItemColumn::Name)));
        if (ProcessItem(worker, *run) == Flow::Stop) return;
        run->rowsFinished.fetch_add(1, std::memory_order_relaxed);
        run->events.RowFinished();
    }
    if (job.LeaveRun() && finish) finish(thread, lastRow);
}

}  // namespace tessaloom
