/*
 * Maps each capture mode to its toolbar text and back; the reverse lookup tries only the three
 * named modes, so text matching none of them, the empty text included, yields NoMode.
 */
#include "listing/capture_mode.h"

#include "support/gbk_text.h"

namespace tessaloom {

std::string CaptureModeText(CaptureMode mode) {
    switch (mode) {
        case CaptureMode::SingleItem:
            return Gbk("单品");
        case CaptureMode::CategoryList:
            return Gbk("列表");
        case CaptureMode::Shop:
            return Gbk("店铺");
        case CaptureMode::NoMode:
            break;
    }
    return {};
}

CaptureMode CaptureModeFromText(const std::string& text) {
    for (CaptureMode mode :
         {CaptureMode::SingleItem, CaptureMode::CategoryList, CaptureMode::Shop}) {
        if (text == CaptureModeText(mode)) return mode;
    }
    return CaptureMode::NoMode;
}

}  // namespace tessaloom
