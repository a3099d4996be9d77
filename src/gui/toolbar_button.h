#pragma once
// The header toolbar's buttons, left to right. The values are the buttons' 1-based positions,
// the numbers the toolbar widget reports.

namespace tessaloom {

enum class ToolbarButton {
    StartPage = 1,  // "开始页面"
    SingleItem,     // "单个采集"
    CategoryList,   // "列表采集"
    Shop,           // "店铺采集"
    Settings,       // "下载配置"
    Help,           // "使用帮助"
    Exit,           // "退出系统"
};
inline constexpr int kToolbarButtonCount = 7;

}  // namespace tessaloom
