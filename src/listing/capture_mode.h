// The kind of address the add-to-list command expects, chosen on the toolbar.
#pragma once

#include <string>

namespace tessaloom {

enum class CaptureMode { NoMode, SingleItem, CategoryList, Shop };

// The mode's text as the window holds it (GBK): "单品", "列表", "店铺"; empty for NoMode.
std::string CaptureModeText(CaptureMode mode);
// The reverse; NoMode for any other text.
CaptureMode CaptureModeFromText(const std::string& text);

}  // namespace tessaloom
