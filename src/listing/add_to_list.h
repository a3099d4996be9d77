// The add-to-list command: turns a typed address into item rows according to the capture mode.
#pragma once

#include <functional>
#include <string>

#include "listing/capture_mode.h"
#include "listing/item_list.h"
#include "listing/listing_run.h"
#include "support/activity_log.h"

namespace tessaloom {

enum class AddOutcome {
    Nothing,           // empty address or no mode: nothing done, nothing logged
    ItemAdded,         // a single item row was appended
    AlreadyListed,     // the single item is in the list already; nothing appended, a line logged
    ListingStarted,    // listing threads are reading the pages
    NotRecognised,     // the mode's message was logged
    ConnectionFailed,  // the single item's page could not be read; the failure was logged
    Busy,              // a listing run is still reading; refused with a log line
};

// The category named by a category address (kind NoCategory when none).
struct CategoryAddress {
    CategoryKind kind = CategoryKind::NoCategory;
    std::string key;
};
// A search address (SearchAddress) is kept whole, less its fragment and any page number, as the
// listing threads append their own.
CategoryAddress ClassifyCategoryAddress(const std::string& address);

// The value of a query key that stands after "?" or "&" in the address, up to the next "&",
// "#" or the end; empty when the key is absent. Case-sensitive.
std::string QueryValue(const std::string& address, const std::string& key);

// The address without the query key and its value (every occurrence after "?" or "&").
std::string WithoutQueryKey(const std::string& address, const std::string& key);

// Appends the items behind addressText (as pasted: see PastedAddress; a bare item number in
// single-item mode; a short link is followed to the address it redirects to) to the list,
// each item once (the list holds each item number once); a category or shop starts the
// collector's listing threads and returns without waiting for them. Progress and failures go
// to the log; the list's change listener serves to show the row count. The pages it reads
// itself (the item page, the first listing page) are read on the calling thread; a window
// passes pumpEvents to keep painting meanwhile.
AddOutcome AddToList(const std::string& addressText, CaptureMode mode, ItemList& list,
                     ActivityLog& log, ListingCollector& collector,
                     const std::function<void()>& pumpEvents = {});

}  // namespace tessaloom
