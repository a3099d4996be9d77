// Why an item fails: `group` gathers like failures in the summary, `text` is what the item's
// line says (for most causes the two are the same; a file that cannot be written names its
// path in the text only). GBK.
#pragma once

#include <string>

namespace tessaloom {

struct FailureCause {
    std::string group;
    std::string text;
    bool empty() const { return text.empty(); }
};

FailureCause SimpleCause(std::string text);
// "图片无法写入：磁盘空间不足", the path in the text.
FailureCause PictureWriteCause(const std::string& pathUtf8, const std::string& reason);
// "记录文件写入失败：磁盘空间不足": the row was made but the journal could not record it, so
// a killed run would lose it; the path in the text. `reason` is GBK.
FailureCause JournalWriteCause(const std::string& journalPathUtf8, const std::string& reason);
// "答复无法读取": an answer that is not a readable document.
const std::string& UnreadableAnswerCause();
// "答复中没有宝贝": a readable answer without an item title.
const std::string& NoItemCause();

}  // namespace tessaloom
