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

namespace {

// An item's answer up to this size is kept while the worker fetches its next item (its room
// in the run's answer budget given back before); a larger one's item is finished first, so
// that what the budget does not count stays small.
constexpr std::size_t kOverlappedAnswerBytes = std::size_t{1} << 20;

}  // namespace

Flow BeginItem(WorkerState& worker, RunContext& run) {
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
    return Flow::Go;
}

Flow FinishItem(WorkerState& worker, RunContext& run) {
    const int total = run.Job().ItemTotal();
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

Flow ProcessItem(WorkerState& worker, RunContext& run) {
    if (BeginItem(worker, run) == Flow::Stop) return Flow::Stop;
    return FinishItem(worker, run);
}

void ItemWorker(int thread, std::shared_ptr<RunContext> run, const FinishRunCallback& finish) {
    JobState& job = run->Job();
    // Two items at a time: while the pool downloads one's pictures, the next one is fetched.
    WorkerState states[2];
    for (WorkerState& worker : states) {
        worker.thread = thread;
        worker.pictures.Attach(run->PicturePool(), run->PictureAnswers());
    }
    int credentialCursor = 0;      // the thread's, whichever of its items asks
    WorkerState* begun = nullptr;  // an item whose pictures are on their way
    auto finishBegun = [&]() {
        WorkerState* item = begun;
        begun = nullptr;
        if (FinishItem(*item, *run) == Flow::Stop) return Flow::Stop;
        run->FinishRow();
        return Flow::Go;
    };
    int lastRow = 0;
    for (;;) {
        // A stop leaves the item begun unfinished: its row is made again by the next run.
        if (job.CheckPoint() == Flow::Stop) return;
        const std::optional<int> row = job.ClaimRow();
        if (!row) break;
        lastRow = *row;
        const std::size_t index = static_cast<std::size_t>(*row - 1);
        const std::string itemNumber = run->ListCell(index, ItemColumn::Id);
        if (run->TakenOver(itemNumber)) {
            // Its row is in the journal of an interrupted run: done without a request.
            run->FinishTakenOverRow(*row, itemNumber);
            continue;
        }
        if (begun != nullptr && begun->answerRoom.Held() > kOverlappedAnswerBytes &&
            finishBegun() == Flow::Stop) {
            return;
        }
        // The begun item's document stays; its room in the budget goes, so that this item's
        // answer never waits for room that only this worker could give back.
        if (begun != nullptr) begun->answerRoom.Reset(&run->Answers());
        WorkerState& worker = begun == &states[0] ? states[1] : states[0];
        worker.row = *row;
        worker.itemNumber = itemNumber;
        // A description's "//" pictures are asked for with the scheme of the item's own page.
        worker.itemPageScheme = SchemeOf(run->ListCell(index, ItemColumn::Address));
        worker.credentialCursor = credentialCursor;
        run->StartItem(thread, *row, worker.itemNumber, run->ListCell(index, ItemColumn::Name));
        const Flow fetched = BeginItem(worker, *run);
        credentialCursor = worker.credentialCursor;
        if (fetched == Flow::Stop) return;
        if (begun != nullptr && finishBegun() == Flow::Stop) return;
        begun = &worker;
    }
    if (begun != nullptr && finishBegun() == Flow::Stop) return;
    // The last worker to leave ends the run: it alone writes the package and the summary.
    if (job.LeaveRun() && finish) finish(thread, lastRow);
}

}  // namespace tessaloom
