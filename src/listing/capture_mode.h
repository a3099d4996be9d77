// The kind of address the add-to-list command expects, chosen on the toolbar.
#pragma once

namespace tessaloom {

enum class CaptureMode { NoMode, SingleItem, CategoryList, Shop };

}  // namespace tessaloom
