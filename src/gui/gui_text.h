// The window's edge between the core's GBK bytes and Qt's strings.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tessaloom {

// GBK bytes from the core → text on screen. A broken sequence shows as a replacement mark.
QString FromGbk(std::string_view gbk);
// Text typed into the window → GBK bytes for the core. A character GBK cannot hold becomes "?".
std::string ToGbk(const QString& text);
// A path as the core holds it (UTF-8 bytes) → text on screen, and back.
QString FromNative(const std::string& bytes);
std::string ToNative(const QString& path);
// A UTF-8 literal of this source file.
inline QString Ui(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace tessaloom
