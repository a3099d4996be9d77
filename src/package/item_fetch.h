// The item's record: fetched from the item-info service with rotation through the
// credentials on error answers, then read out of the response document by fixed paths.
#pragma once

#include <string>

#include "package/item_record.h"
#include "package/job_state.h"
#include "package/run_context.h"

namespace tessaloom {

// Leaves the last answer loaded in the worker's document and moves its credential cursor.
// Stop when a checkpoint before a request reported a stop.
Flow FetchItemDocument(const std::string& itemNumber, WorkerState& worker, RunContext& run);

ItemRecord ReadItemRecord(const XmlDocument& document);

}  // namespace tessaloom
