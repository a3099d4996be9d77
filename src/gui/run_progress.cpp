/*
 * Turns a run's counts into the one line of text the progress bar shows. CountsOf reads the
 * summary of an ended run. The five-number overload wraps loose numbers as a running phase. Both
 * reach the same formatter, so a live run and an ended run print alike.
 */
#include "run_progress.h"

#include <algorithm>

#include "gui_text.h"

namespace tessaloom {

RunCounts CountsOf(const RunSummary& summary) {
    RunCounts counts;
    counts.total = summary.itemTotal;
    counts.written = summary.successCount;
    counts.withoutPictures = summary.itemsWithMissingPictures;
    counts.failed = summary.FailedItems();
    // Clamped at zero, so a summary whose written and failed items together pass the total never
    // shows a negative remainder.
    counts.left = std::max(0, counts.total - counts.written - counts.failed);
    return counts;
}

QString RunProgressText(int done, int failed, int left, int total, int secondsLeft) {
    RunCounts counts;
    counts.total = total;
    counts.written = done;
    counts.failed = failed;
    counts.left = left;
    return RunProgressText(counts, RunPhase::Running, secondsLeft);
}

QString RunProgressText(const RunCounts& counts, RunPhase phase, int secondsLeft,
                        const QString& waiting) {
    const QString separator = Ui(" · ");
    QString text;
    if (phase == RunPhase::Paused) text = Ui("已暂停") + separator;
    if (phase == RunPhase::Stopped) text = Ui("已停止") + separator;
    text += Ui("完成 %1 / %2").arg(counts.written).arg(counts.total);
    if (counts.withoutPictures > 0) text += separator + Ui("缺图片 %1").arg(counts.withoutPictures);
    text += separator + Ui("失败 %1").arg(counts.failed);
    text +=
        separator + (phase == RunPhase::Stopped ? Ui("未处理 %1") : Ui("剩余 %1")).arg(counts.left);
    const bool going = phase == RunPhase::Running;
    if (going && !waiting.isEmpty()) {
        text += separator + waiting;
    } else if (going && secondsLeft >= 0) {
        // Rounds up to whole minutes, with one as the floor: 61 seconds gives (61 + 59) / 60 = 2,
        // while 0 seconds gives 0 and so shows 1.
        text += separator + Ui("约 %1 分钟").arg(std::max(1, (secondsLeft + 59) / 60));
    }
    return text;
}

}  // namespace tessaloom
