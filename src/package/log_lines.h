// The activity-log lines of a generation run, each without its leading DateTimeText() (the
// caller puts it in front) and with its CR LF. GBK.
#pragma once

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

}  // namespace tessaloom
