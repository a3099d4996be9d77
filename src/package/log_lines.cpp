/*
 * Builds each activity-log line of a generation run as one GBK string ending in CR LF, by joining
 * fixed texts with the numbers, names and causes the caller passes. The fixed texts are UTF-8
 * literals turned into GBK by Gbk(). Those wrapped in TEXT are converted once and cached, while
 * the builders from LineRetrying on call Gbk() on every use. N writes numbers and Seconds writes
 * pauses, and no builder keeps any state except those cached texts.
 */
#include "package/log_lines.h"

#include <cstdio>

#include "package/retry_pacing.h"
#include "support/gbk_text.h"

namespace tessaloom {
namespace {

// Plain decimal text with a leading minus for negatives, so counts appear unpadded: 7 gives "7"
// and 12 gives "12".
std::string N(int value) { return std::to_string(value); }

// Milliseconds are shown as seconds through %g, which drops trailing zeros and keeps at most six
// significant digits: 500 ms gives "0.5", 1500 ms gives "1.5" and 10000 ms gives "10". snprintf
// cuts rather than overflows the 32-byte buffer.
std::string Seconds(std::chrono::milliseconds pause) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(pause.count()) / 1000.0);
    return text;
}

// Joins GBK pieces: text pieces are UTF-8 literals converted once per call.
std::string Line(std::initializer_list<std::string> pieces) {
    // Each piece is copied into the initializer list and then appended in order. No separators are
    // added, so every space and colon must already be in the pieces.
    std::string line;
    for (const std::string& piece : pieces) line += piece;
    return line;
}

// Each expansion makes its own lambda with a function-local static. The literal is converted on
// the first call through that expansion, and the cached string is returned by reference after
// that. C++ makes that first initialisation thread-safe, so worker threads may build lines at
// once, and the reference stays valid for the program's life.
#define TEXT(literal)                                      \
    ([]() -> const std::string& {                          \
        static const std::string converted = Gbk(literal); \
        return converted;                                  \
    }())

}  // namespace

// The name is inserted unchanged, so it must already be GBK for the line to keep one encoding. row
// and total read as, for example, "3/10".
std::string LineItemStart(int thread, int row, int total, const std::string& name) {
    return Line({TEXT("线程："), N(thread), TEXT("  开始下载 第："), N(row), "/", N(total),
                 TEXT(" 个宝贝:"), name, "\r\n"});
}

std::string LineBasicInfoStart(int thread, int row, int total) {
    return Line({TEXT("线程："), N(thread), TEXT("  开始获取 第："), N(row), "/", N(total),
                 TEXT(" 个宝贝   基本信息！\r\n")});
}

std::string LineBasicInfoDone(int thread, int row, int total) {
    return Line({TEXT("线程："), N(thread), TEXT("  获取成功 第："), N(row), "/", N(total),
                 TEXT(" 个宝贝   基本信息！\r\n")});
}

std::string LineDescriptionStart(int thread, int row, int total) {
    return Line({TEXT("线程："), N(thread), TEXT("  开始获取 第："), N(row), "/", N(total),
                 TEXT("  个宝贝   描述信息！\r\n")});
}

std::string LineDescriptionDone(int thread, int row, int total) {
    return Line({TEXT("线程："), N(thread), TEXT("  成功获取 第："), N(row), "/", N(total),
                 TEXT("  个宝贝   描述信息！\r\n")});
}

std::string LineItemDone(int thread, int row, int total) {
    return Line({TEXT(" 线程："), N(thread), TEXT(" 第："), N(row), "/", N(total),
                 TEXT(" 个宝贝 下载完成！\r\n")});
}

std::string LineFetchFailedRetrying(int thread, int row) {
    return Line(
        {TEXT("线程："), N(thread), TEXT("  第"), N(row), TEXT("个宝贝下载失败！正在重试！\r\n")});
}

std::string LineFetchFailedGivingUp(int thread, int row) {
    return Line({TEXT("线程："), N(thread), TEXT("  第"), N(row),
                 TEXT("个宝贝下载失败！####################请联系工具开始页下方的在线客服！\r\n")});
}

// i and c count the item's description pictures. A thread on row 3 of 10 that is fetching the
// second of five pictures writes "3/10" and then "2/5".
std::string LineDescriptionPictureStart(int thread, int row, int total, int i, int c) {
    return Line({TEXT(" 线程："), N(thread), TEXT("  正在下载第:"), N(row), "/", N(total),
                 TEXT(" 个宝贝 描述图片 "), N(i), "/", N(c), "\r\n"});
}

std::string LineDescriptionPictureNotInSpace(int thread, int row, int total, int i, int c) {
    return Line({TEXT(" 线程："), N(thread), TEXT("  正在下载第:"), N(row), "/", N(total),
                 TEXT(" 个宝贝 描述图片 "), N(i), "/", N(c), TEXT("  非淘宝空间图片 已跳过\r\n")});
}

std::string LineDescriptionPictureEmptyDeleted(int thread, int row, int total, int i, int c) {
    return Line({TEXT(" 线程："), N(thread), TEXT("  第:"), N(row), "/", N(total),
                 TEXT(" 个宝贝 描述图片 字节集为0 已经删除 "), N(i), "/", N(c), "\r\n"});
}

std::string LineDescriptionPictureEmptyRetrying(int thread, int row, int total, int i, int c) {
    return Line({TEXT(" 线程："), N(thread), TEXT("  第:"), N(row), "/", N(total),
                 TEXT(" 个宝贝 描述图片 字节集为0 正在重新下载 "), N(i), "/", N(c), "\r\n"});
}

std::string LineDescriptionPictureRetryFailedDeleted(int thread, int row, int total, int i, int c) {
    return Line({TEXT(" 线程："), N(thread), TEXT("  第:"), N(row), "/", N(total),
                 TEXT(" 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 "), N(i), "/", N(c),
                 "\r\n"});
}

std::string LineMainPicturesStart(int row, int total) {
    return Line(
        {TEXT("  开始下载 第："), N(row), "/", N(total), TEXT("  个宝贝   宝贝主图数据！\r\n")});
}

std::string LineMainPictureDownloading(int i, int c) {
    return Line({TEXT("  正在下载 第："), N(i), "/", N(c), TEXT("  张 宝贝主图数据... \r\n")});
}

std::string LineMainPicturesDone(int row, int total) {
    return Line(
        {TEXT("  下载完毕 第："), N(row), "/", N(total), TEXT("  个宝贝   宝贝主图数据！\r\n")});
}

std::string LinePropertyPicturesStart(int row, int total) {
    return Line({TEXT("  开始下载 第："), N(row), "/", N(total),
                 TEXT("  个宝贝   销售属性图片数据！\r\n")});
}

std::string LinePropertyPictureDownloading(int i, int c) {
    return Line({TEXT("  正在下载 第："), N(i), "/", N(c), TEXT("  张 销售属性图片数据... \r\n")});
}

std::string LinePropertyPicturesDone(int row, int total) {
    return Line({TEXT("  下载完毕 第："), N(row), "/", N(total),
                 TEXT("  个宝贝   销售属性图片数据！\r\n")});
}

std::string LineRemovedEmptyIds(int rowsLeft) {
    return Line({TEXT("  去除空ID宝贝【实际宝贝数量为"), N(rowsLeft), TEXT("  个宝贝】\r\n")});
}

// lastRow/total is printed like the other progress lines and is followed by the success and
// failure counts the caller passes.
std::string LineRunComplete(int thread, int lastRow, int total, int success, int failure) {
    return Line({TEXT(" 线程："), N(thread), TEXT(" 第："), N(lastRow), "/", N(total),
                 TEXT(" 个宝贝 下载完成！成功： "), N(success), TEXT(" 失败："), N(failure),
                 TEXT(" 正在写文件...\r\n")});
}

std::string LinePackageWritten() { return TEXT(" 文件写成功！\r\n"); }

std::string LinePackageWriteFailed(const std::string& savePath, const std::string& cause) {
    // An empty cause, which is the header's default, picks the wording that asks the user to check
    // the save path. A given cause is printed after the path instead.
    if (cause.empty()) return Line({TEXT(" 文件写失败！请检查保存路径："), savePath, "\r\n"});
    return Line({TEXT(" 文件写失败！"), savePath, TEXT("："), cause, "\r\n"});
}

std::string LineNothingWritten() {
    return TEXT("  没有一个宝贝生成成功，数据包没有写入，原有文件未改动\r\n");
}

std::string LineJournalFailed(const std::string& journalPath, const std::string& problem) {
    return Line({TEXT("  记录文件写入失败："), journalPath, TEXT("："), problem,
                 TEXT("（运行继续，但中断后已完成的宝贝需要重新下载）\r\n")});
}

std::string LineJournalNotRemoved(const std::string& journalPath, const std::string& problem) {
    return Line({TEXT("  数据包已写入，但记录文件 "), journalPath, " ", problem,
                 TEXT("：请手动删除它，以免下次运行接续其中的宝贝\r\n")});
}

std::string LineJournalOfAnotherList() {
    return TEXT("  上次中断的运行记录属于另一个列表：只接续当前列表中的宝贝\r\n");
}

// Only one count and one cause fit in a line, so each distinct cause needs its own line.
std::string LineJournalRowsRefused(int rows, const std::string& cause) {
    return Line({TEXT("  上次中断的运行记录中 "), N(rows), TEXT(" 行不能接续（"), cause,
                 TEXT("），这些宝贝将重新下载\r\n")});
}

std::string LineRetrying(int thread, int row, const std::string& cause,
                         std::chrono::milliseconds pause, int nextTry) {
    // Gbk() runs on every call here, so each literal is converted anew. The counter shows nextTry
    // out of RetryPacing::kTries: if kTries is 3 and nextTry is 2, it reads "2/3".
    return Gbk("线程：") + N(thread) + Gbk("  第") + N(row) + Gbk("个宝贝 ") + cause + Gbk("，") +
           Seconds(pause) + Gbk("秒后重试（第 ") + N(nextTry) + "/" + N(RetryPacing::kTries) +
           Gbk(" 次）\r\n");
}

std::string LineItemFailed(int thread, int row, int total, const std::string& itemNumber,
                           const std::string& cause) {
    return Gbk("线程：") + N(thread) + Gbk("  第：") + N(row) + "/" + N(total) +
           Gbk(" 个宝贝 ID：") + itemNumber + Gbk(" 失败原因：") + cause + "\r\n";
}

std::string LineCredentialRests(int thread, const std::string& key, int seconds) {
    return Gbk("线程：") + N(thread) + Gbk("  应用密钥 ") + key + Gbk(" 调用受限，暂停使用 ") +
           N(seconds) + Gbk(" 秒\r\n");
}

std::string LineAllCredentialsRest(const std::string& endText) {
    return Gbk("  所有应用密钥均调用受限，等待至 ") + endText + "\r\n";
}

std::string LineMainPictureMissing(int thread, int row, int total, int i, int c,
                                   const std::string& cause) {
    // Main and property pictures share this shape and differ only in the picture word. Both end
    // with the note that the picture was left out of the picture column.
    return Gbk("线程：") + N(thread) + Gbk("  第：") + N(row) + "/" + N(total) +
           Gbk(" 个宝贝 主图 ") + N(i) + "/" + N(c) + Gbk(" 下载失败：") + cause +
           Gbk("，已从图片列中略去\r\n");
}

std::string LinePropertyPictureMissing(int thread, int row, int total, int i, int c,
                                       const std::string& cause) {
    return Gbk("线程：") + N(thread) + Gbk("  第：") + N(row) + "/" + N(total) +
           Gbk(" 个宝贝 销售属性图片 ") + N(i) + "/" + N(c) + Gbk(" 下载失败：") + cause +
           Gbk("，已从图片列中略去\r\n");
}

std::string LineDescriptionPictureFailed(int thread, int row, int total, int i, int c,
                                         const std::string& cause) {
    return Gbk("线程：") + N(thread) + Gbk("  第：") + N(row) + "/" + N(total) +
           Gbk(" 个宝贝 描述图片 ") + N(i) + "/" + N(c) + Gbk(" 下载失败：") + cause + "\r\n";
}

// after goes through Seconds, so 2500 ms reads "2.5". The address is printed unchanged.
std::string LineRequestSlow(int thread, int row, int total, std::chrono::milliseconds after,
                            const std::string& address) {
    return Gbk("线程：") + N(thread) + Gbk("  第：") + N(row) + "/" + N(total) +
           Gbk(" 个宝贝 请求已进行 ") + Seconds(after) + Gbk(" 秒仍未完成：") + address + "\r\n";
}

std::string LineItemWrittenWithoutPictures(int thread, int row, int total, int missing) {
    return Gbk("线程：") + N(thread) + Gbk("  第：") + N(row) + "/" + N(total) +
           Gbk(" 个宝贝 缺少 ") + N(missing) + Gbk(" 张图片，已写入数据包\r\n");
}

}  // namespace tessaloom
