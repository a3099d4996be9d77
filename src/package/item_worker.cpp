#include "package/item_worker.h"

#include "listing/item_list.h"
#include "listing/pasted_address.h"
#include "package/field_transforms.h"
#include "package/item_fetch.h"
#include "package/log_lines.h"
#include "package/package_writer.h"
#include "package/pictures.h"
#include "support/gbk_text.h"

namespace tessaloom {

Flow ProcessItem(WorkerState& worker, RunContext& run) {
    JobState& job = run.Job();
    const int total = job.ItemTotal();
    worker.missingPictures = 0;
    worker.missingPictureList.clear();
    if (FetchItemDocument(worker.itemNumber, worker, run) == Flow::Stop) return Flow::Stop;
    // A failed item logs its cause, never the success lines. The item still goes through
    // every stage, so its log shows each step as users know it; with an empty document, or once
    // the item has failed, the stages find nothing to do and make no request.
    run.Log(LineBasicInfoStart(worker.thread, worker.row, total));
    worker.record = ReadItemRecord(worker.document);
    if (TransformItemRecord(worker.record, run.Settings(),
                            [&job] { return job.StopRequested(); }) == Flow::Stop) {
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
    if (worker.failure.empty()) {
        FinishedRow finished;
        finished.thread = worker.thread;
        finished.row = worker.row;
        finished.itemNumber = worker.itemNumber;
        finished.text = BuildPackageRow(worker.record, worker.pictureField, worker.itemNumber,
                                        run.Settings().Program().packageLayout, run.MallHost());
        finished.missingPictures = worker.missingPictures;
        finished.missing = worker.missingPictureList;
        if (!finished.text.empty()) run.MarkRowDone(finished, worker.failure);
    }
    if (!worker.failure.empty()) {
        run.RecordFailure(worker.thread, worker.row, worker.itemNumber, worker.failure);
    }
    run.Log(LineItemDone(worker.thread, worker.row, total));
    return Flow::Go;
}

void ItemWorker(int thread, std::shared_ptr<RunContext> run, const FinishRunCallback& finish) {
    JobState& job = run->Job();
    WorkerState worker;
    worker.thread = thread;
    worker.pictures.Attach(run->PicturePool(), run->PictureAnswers());
    int lastRow = 0;
    for (;;) {
        if (job.CheckPoint() == Flow::Stop) return;
        const std::optional<int> row = job.ClaimRow();
        if (!row) break;
        worker.row = *row;
        lastRow = *row;
        const std::size_t index = static_cast<std::size_t>(*row - 1);
        worker.itemNumber = run->ListCell(index, ItemColumn::Id);
        if (run->TakenOver(worker.itemNumber)) {
            // Its row is in the journal of an interrupted run: done without a request.
            run->FinishTakenOverRow(*row, worker.itemNumber);
            continue;
        }
        // A description's "//" pictures are asked for with the scheme of the item's own page.
        worker.itemPageScheme = SchemeOf(run->ListCell(index, ItemColumn::Address));
        run->StartItem(thread, *row, worker.itemNumber, run->ListCell(index, ItemColumn::Name));
        if (ProcessItem(worker, *run) == Flow::Stop) return;
        run->FinishRow();
    }
    // The last worker to leave ends the run: it alone writes the package and the summary.
    if (job.LeaveRun() && finish) finish(thread, lastRow);
}

}  // namespace tessaloom
