// The activity-log lines of a generation run, each without its leading DateTimeText() (the
// caller puts it in front) and with its CR LF. GBK.
#pragma once

#include <chrono>
#include <string>

namespace tessaloom {

// Worker loop.
// "开始下载 第：row/total 个宝贝:name"
std::string LineItemStart(int thread, int row, int total, const std::string& name);
// "开始获取 … 基本信息！" / "获取成功 … 基本信息！"
std::string LineBasicInfoStart(int thread, int row, int total);
std::string LineBasicInfoDone(int thread, int row, int total);
// "开始获取 … 描述信息！" / "成功获取 … 描述信息！"
std::string LineDescriptionStart(int thread, int row, int total);
std::string LineDescriptionDone(int thread, int row, int total);
// "第：row/total 个宝贝 下载完成！"
std::string LineItemDone(int thread, int row, int total);
// Fetch with credential rotation: "下载失败！正在重试！", then "下载失败！####…" when no
// credential is left.
std::string LineFetchFailedRetrying(int thread, int row);
std::string LineFetchFailedGivingUp(int thread, int row);
// Description pictures (i of c): "正在下载第 … 描述图片", the same with "非淘宝空间图片 已跳过",
// an empty download deleted ("字节集为0 已经删除"), downloaded again ("… 正在重新下载") and
// deleted after the second try failed too ("… 重新下载失败===已经删除图片").
std::string LineDescriptionPictureStart(int thread, int row, int total, int i, int c);
std::string LineDescriptionPictureNotInSpace(int thread, int row, int total, int i, int c);
std::string LineDescriptionPictureEmptyDeleted(int thread, int row, int total, int i, int c);
std::string LineDescriptionPictureEmptyRetrying(int thread, int row, int total, int i, int c);
std::string LineDescriptionPictureRetryFailedDeleted(int thread, int row, int total, int i, int c);
// Main pictures ("宝贝主图数据") and property pictures ("销售属性图片数据"): the item's start,
// each picture (i of c), the item's end.
std::string LineMainPicturesStart(int row, int total);
std::string LineMainPictureDownloading(int i, int c);
std::string LineMainPicturesDone(int row, int total);
std::string LinePropertyPicturesStart(int row, int total);
std::string LinePropertyPictureDownloading(int i, int c);
std::string LinePropertyPicturesDone(int row, int total);
// Run control.
std::string LineRemovedEmptyIds(int rowsLeft);
std::string LineRunComplete(int thread, int lastRow, int total, int success, int failure);
std::string LinePackageWritten();
// The cause (GBK) names why, when known.
std::string LinePackageWriteFailed(const std::string& savePath, const std::string& cause = {});
std::string LineNothingWritten();
// The journal (paths and causes GBK).
std::string LineJournalFailed(const std::string& journalPath, const std::string& problem);
std::string LineJournalNotRemoved(const std::string& journalPath, const std::string& problem);
std::string LineJournalOfAnotherList();
std::string LineJournalRowsRefused(int rows, const std::string& cause);

// Failures, retries and waits.
// "线程：1  第3个宝贝 连接超时，0.5秒后重试（第 2/3 次）"
std::string LineRetrying(int thread, int row, const std::string& cause,
                         std::chrono::milliseconds pause, int nextTry);
// "线程：1  第：3/10 个宝贝 ID：123 失败原因：连接超时"
std::string LineItemFailed(int thread, int row, int total, const std::string& itemNumber,
                           const std::string& cause);
// "线程：1  应用密钥 21000001 调用受限，暂停使用 71 秒"
std::string LineCredentialRests(int thread, const std::string& key, int seconds);
// "所有应用密钥均调用受限，等待至 2026年3月1日9时6分14秒"
std::string LineAllCredentialsRest(const std::string& endText);
// "线程：1  第：3/10 个宝贝 主图 2/5 下载失败：HTTP 404，已从图片列中略去"
std::string LineMainPictureMissing(int thread, int row, int total, int i, int c,
                                   const std::string& cause);
std::string LinePropertyPictureMissing(int thread, int row, int total, int i, int c,
                                       const std::string& cause);
// "线程：1  第：3/10 个宝贝 描述图片 2/5 下载失败：HTTP 404"
std::string LineDescriptionPictureFailed(int thread, int row, int total, int i, int c,
                                         const std::string& cause);
// "线程：1  第：3/10 个宝贝 请求已进行 10 秒仍未完成：http://img.example/a.jpg"
std::string LineRequestSlow(int thread, int row, int total, std::chrono::milliseconds after,
                            const std::string& address);
// "线程：1  第：3/10 个宝贝 缺少 2 张图片，已写入数据包"
std::string LineItemWrittenWithoutPictures(int thread, int row, int total, int missing);

}  // namespace tessaloom
