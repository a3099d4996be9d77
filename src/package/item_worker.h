// The loop of one generation worker: claim a row, fetch and read the item, rewrite it, hand
// its pictures to the pool, fetch the next item meanwhile, then save the pictures and append
// the package row; leave when no row is left or a stop was confirmed.
#pragma once

#include <functional>
#include <memory>

#include "package/run_context.h"

namespace tessaloom {

// Called by the worker whose LeaveRun() returned true, with its thread number and the last
// row it claimed (0 if none).
using FinishRunCallback = std::function<void(int thread, int lastRow)>;

void ItemWorker(int thread, std::shared_ptr<RunContext> run, const FinishRunCallback& finish);

// The work on one claimed row after its opening line (StartItem): fetch, pictures, and the
// package row or the failure; Stop when a checkpoint reported a stop. In two halves: the item
// fetched and read, its pictures handed to the pool (BeginItem); its picture stages and its row
// (FinishItem). A worker begins its next item between the two.
Flow BeginItem(WorkerState& worker, RunContext& run);
Flow FinishItem(WorkerState& worker, RunContext& run);
Flow ProcessItem(WorkerState& worker, RunContext& run);

}  // namespace tessaloom
