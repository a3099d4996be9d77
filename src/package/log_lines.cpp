#include "package/log_lines.h"

#include "support/gbk_text.h"

namespace tessaloom {
namespace {

std::string N(int value) { return std::to_string(value); }

// Joins GBK pieces: text pieces are UTF-8 literals converted once per call.
std::string Line(std::initializer_list<std::string> pieces) {
    std::string line;
    for (const std::string& piece : pieces) line += piece;
    return line;
}

#define TEXT(literal)                                      \
    ([]() -> const std::string& {                          \
        static const std::string converted = Gbk(literal); \
        return converted;                                  \
    }())

}  // namespace

std::string LineW1(int thread, int row, int total, const std::string& name) {
    return Line({TEXT("线程："), N(thread), TEXT("  开始下载 第："), N(row), "/", N(total),
                 TEXT(" 个宝贝:"), name, "\r\n"});
}

std::string LineW4(int thread, int row, int total) {
    return Line({TEXT("线程："), N(thread), TEXT("  开始获取 第："), N(row), "/", N(total),
                 TEXT(" 个宝贝   基本信息！\r\n")});
}

std::string LineW5(int thread, int row, int total) {
    return Line({TEXT("线程："), N(thread), TEXT("  获取成功 第："), N(row), "/", N(total),
                 TEXT(" 个宝贝   基本信息！\r\n")});
}

std::string LineW6(int thread, int row, int total) {
    return Line({TEXT("线程："), N(thread), TEXT("  开始获取 第："), N(row), "/", N(total),
                 TEXT("  个宝贝   描述信息！\r\n")});
}

std::string LineW7(int thread, int row, int total) {
    return Line({TEXT("线程："), N(thread), TEXT("  成功获取 第："), N(row), "/", N(total),
                 TEXT("  个宝贝   描述信息！\r\n")});
}

std::string LineW8(int thread, int row, int total) {
    return Line({TEXT(" 线程："), N(thread), TEXT(" 第："), N(row), "/", N(total),
                 TEXT(" 个宝贝 下载完成！\r\n")});
}

std::string LineW2(int thread, int row) {
    return Line(
        {TEXT("线程："), N(thread), TEXT("  第"), N(row), TEXT("个宝贝下载失败！正在重试！\r\n")});
}

std::string LineW3(int thread, int row) {
    return Line({TEXT("线程："), N(thread), TEXT("  第"), N(row),
                 TEXT("个宝贝下载失败！####################请联系工具开始页下方的在线客服！\r\n")});
}

std::string LineP1(int thread, int row, int total, int i, int c) {
    return Line({TEXT(" 线程："), N(thread), TEXT("  正在下载第:"), N(row), "/", N(total),
                 TEXT(" 个宝贝 描述图片 "), N(i), "/", N(c), "\r\n"});
}

std::string LineP2(int thread, int row, int total, int i, int c) {
    return Line({TEXT(" 线程："), N(thread), TEXT("  正在下载第:"), N(row), "/", N(total),
                 TEXT(" 个宝贝 描述图片 "), N(i), "/", N(c), TEXT("  非淘宝空间图片 已跳过\r\n")});
}

std::string LineP3(int thread, int row, int total, int i, int c) {
    return Line({TEXT(" 线程："), N(thread), TEXT("  第:"), N(row), "/", N(total),
                 TEXT(" 个宝贝 描述图片 字节集为0 已经删除 "), N(i), "/", N(c), "\r\n"});
}

std::string LineP4(int thread, int row, int total, int i, int c) {
    return Line({TEXT(" 线程："), N(thread), TEXT("  第:"), N(row), "/", N(total),
                 TEXT(" 个宝贝 描述图片 字节集为0 正在重新下载 "), N(i), "/", N(c), "\r\n"});
}

std::string LineP5(int thread, int row, int total, int i, int c) {
    return Line({TEXT(" 线程："), N(thread), TEXT("  第:"), N(row), "/", N(total),
                 TEXT(" 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 "), N(i), "/", N(c),
                 "\r\n"});
}

std::string LineP6(int row, int total) {
    return Line(
        {TEXT("  开始下载 第："), N(row), "/", N(total), TEXT("  个宝贝   宝贝主图数据！\r\n")});
}

std::string LineP7(int i, int c) {
    return Line({TEXT("  正在下载 第："), N(i), "/", N(c), TEXT("  张 宝贝主图数据... \r\n")});
}

std::string LineP8(int row, int total) {
    return Line(
        {TEXT("  下载完毕 第："), N(row), "/", N(total), TEXT("  个宝贝   宝贝主图数据！\r\n")});
}

std::string LineP9(int row, int total) {
    return Line({TEXT("  开始下载 第："), N(row), "/", N(total),
                 TEXT("  个宝贝   销售属性图片数据！\r\n")});
}

std::string LineP10(int i, int c) {
    return Line({TEXT("  正在下载 第："), N(i), "/", N(c), TEXT("  张 销售属性图片数据... \r\n")});
}

std::string LineP11(int row, int total) {
    return Line({TEXT("  下载完毕 第："), N(row), "/", N(total),
                 TEXT("  个宝贝   销售属性图片数据！\r\n")});
}

std::string LineRemovedEmptyIds(int rowsLeft) {
    return Line({TEXT("  去除空ID宝贝【实际宝贝数量为"), N(rowsLeft), TEXT("  个宝贝】\r\n")});
}

std::string LineRunComplete(int thread, int lastRow, int total, int success, int failure) {
    return Line({TEXT(" 线程："), N(thread), TEXT(" 第："), N(lastRow), "/", N(total),
                 TEXT(" 个宝贝 下载完成！成功： "), N(success), TEXT(" 失败："), N(failure),
                 TEXT(" 正在写文件...\r\n")});
}

std::string LinePackageWritten() { return TEXT(" 文件写成功！\r\n"); }

std::string LinePackageWriteFailed(const std::string& savePath) {
    return Line({TEXT(" 文件写失败！请检查保存路径："), savePath, "\r\n"});
}

}  // namespace tessaloom
