/*
 * Builds the failure causes of an item as GBK texts. Each picture or journal write cause keeps the
 * bare reason as its summary group and adds the path only to the item's text. The fixed answer
 * causes are built once and then returned by reference.
 */
#include "package/failure_cause.h"

#include "support/gbk_text.h"

namespace tessaloom {

FailureCause SimpleCause(std::string text) { return {text, text}; }

FailureCause PictureWriteCause(const std::string& pathUtf8, const std::string& reason) {
    const std::string lead = Gbk("图片无法写入：");
    const std::string why = Utf8ToGbk(reason);
    // The reason is converted from UTF-8 here, while `JournalWriteCause` takes its reason as GBK
    // already.
    return {lead + why, lead + Utf8ToGbk(pathUtf8) + ": " + why};
}

FailureCause JournalWriteCause(const std::string& journalPathUtf8, const std::string& reason) {
    const std::string lead = Gbk("记录文件写入失败：");
    return {lead + reason, lead + Utf8ToGbk(journalPathUtf8) + ": " + reason};
}

const std::string& UnreadableAnswerCause() {
    // Built on first use and shared by every later call, so callers may keep the reference.
    static const std::string text = Gbk("答复无法读取");
    return text;
}

const std::string& NoItemCause() {
    static const std::string text = Gbk("答复中没有宝贝");
    return text;
}

}  // namespace tessaloom
