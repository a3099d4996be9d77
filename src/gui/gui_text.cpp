#include "gui_text.h"

#include <QDir>

#include "support/gbk_text.h"

namespace tessaloom {

QString FromGbk(std::string_view gbk) {
    const std::string utf8 = GbkToUtf8(gbk);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToGbk(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return Utf8ToGbk(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// The core names files in UTF-8 on both systems (on Windows its file calls convert to UTF-16
// themselves); QFile::encodeName would give Windows' ANSI code page, which cannot name every
// folder. On screen a path has the system's own separators; the core takes either back.
QString FromNative(const std::string& bytes) {
    return QDir::toNativeSeparators(
        QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToNative(const QString& path) {
    const QByteArray bytes = path.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace tessaloom
