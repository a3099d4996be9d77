// What the progress bar and the summary window say about a run: one set of counts, taken from
// the run as it goes or from its summary once it ended, so that the two always agree.
#pragma once

#include <QString>

#include "package/run_interfaces.h"

namespace tessaloom {

enum class RunPhase { Running, Paused, Finished, Stopped };

struct RunCounts {
    int total = 0;
    int written = 0;          // items in the package (taken over from a journal too)
    int withoutPictures = 0;  // of those, written without one picture or more
    int failed = 0;           // items that failed, for a cause
    int left = 0;             // not done yet; after a stop: never reached
};

// The counts of an ended run, as its summary gives them.
RunCounts CountsOf(const RunSummary& summary);

// "完成 12 / 219 · 失败 1 · 剩余 206 · 约 2 分钟" (the time left only when secondsLeft is not
// negative; whole minutes, at least one).
QString RunProgressText(int done, int failed, int left, int total, int secondsLeft);

// The progress bar's text: the counts, "已暂停 · " or "已停止 · " before them, and after them
// the time left or, when the run waits, what it waits for (`waiting`, which wins).
QString RunProgressText(const RunCounts& counts, RunPhase phase, int secondsLeft,
                        const QString& waiting = {});

}  // namespace tessaloom
