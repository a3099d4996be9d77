#pragma once
// The program's own pictures, drawn in code: one palette (deep teal header, warm amber accent),
// no image files. Every function paints a fresh picture; callers keep what they show.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>

#include "toolbar_button.h"

namespace tessaloom {

enum class StripPage { Start, SingleItem, List, Shop, Settings, Help };

// 36x36, transparent background; empty for a value that names no button.
QPixmap ToolbarPicture(ToolbarButton button);
QPixmap StripPicture(StripPage page);  // 704x38 background of the strip under the header; leaves
                                       // x 160..688 calm for the page's explanation line
QPixmap HeaderBackground(int width);   // width x 64 background of the header toolbar
QPixmap SplashPicture();               // 460x280, shows "Tessaloom" and "V3.20"
QPixmap ExitPicture();                 // 48x48, for the exit confirmation window
QIcon ApplicationIcon();               // window and tray icon (16..256 px sizes)

// The interface font (Noto Sans CJK SC when installed, else the default), at a pixel size.
QFont ArtworkFont(int pixelSize, bool bold = false);

// Colours shared by the pictures and the self-drawn controls.
namespace palette {
inline const QColor kHeaderTop{0x11, 0x5e, 0x74};
inline const QColor kHeaderBottom{0x0a, 0x36, 0x54};
inline const QColor kTeal{0x1a, 0x9c, 0x9a};
inline const QColor kAccent{0xf5, 0xa6, 0x23};
inline const QColor kAccentDeep{0xe8, 0x6e, 0x2c};
inline const QColor kInk{0x17, 0x32, 0x4d};
inline const QColor kCaption{0xf2, 0xf7, 0xf9};
}  // namespace palette

}  // namespace tessaloom
