/*
 * Paints the program's pictures with QPainter on freshly made pixmaps, using a shared palette and
 * no image files. The seven toolbar glyphs are drawn in a 36-unit box by small routines that
 * DrawToolbarGlyph picks by number. DrawGlyphInBox scales a glyph to any box and can add a shadow;
 * the toolbar, strip and exit pictures all go through it. DrawLogoMark and DrawTriangleLattice are
 * shared by the header, the splash and the application icon. The lattice takes its per-cell
 * opacity from a function the caller passes, fed by the Scatter hash. No state is kept between
 * calls, so each call paints from scratch.
 */
#include "artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRadialGradient>
#include <QStringList>
#include <QtMath>
#include <algorithm>
#include <array>
#include <cstdint>

namespace tessaloom {
namespace {

using namespace palette;

// Every glyph routine draws in this 36-unit square, and DrawGlyphInBox divides by it to get its
// scale.
constexpr int kToolbarPictureSize = 36;
// The strip's fixed size; StripPicture places its badge and end mark in absolute pixels within it.
constexpr int kStripWidth = 704;
constexpr int kStripHeight = 38;
constexpr int kHeaderHeight = 64;

// A new QPixmap's contents are undefined, so pictures with a see-through background start from a
// transparent fill.
QPixmap TransparentPixmap(int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void PrepareHighQuality(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

QColor WithAlpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

// A small, stable hash so the lattice patterns look scattered but never change between runs.
int Scatter(int a, int b) {
    // Mixes the two indices with large odd multipliers, then scrambles the bits with shifts and a
    // multiply so neighbouring cells differ widely. Unsigned arithmetic keeps the wrap-around
    // defined, and the lattice's column index -1 simply becomes a large unsigned value.
    std::uint32_t h =
        static_cast<std::uint32_t>(a) * 73856093u ^ static_cast<std::uint32_t>(b) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The result is always 0 to 99, which the lattices scale into a few alpha steps.
    return static_cast<int>(h % 100u);
}

// The glyphs of the toolbar buttons, drawn in a 36 x 36 box: `line` for the outlines, `accent`
// for the warm details.
void DrawHome(QPainter& p, const QColor& line, const QColor& accent) {
    QPen pen(line, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath roof;
    // The roof is its own open path, so its peak overhangs the walls, which start lower at y 15.
    roof.moveTo(5, 17.5);
    roof.lineTo(18, 6);
    roof.lineTo(31, 17.5);
    p.drawPath(roof);
    QPainterPath body;
    body.moveTo(9, 15);
    body.lineTo(9, 30);
    body.lineTo(27, 30);
    body.lineTo(27, 15);
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    // The door is filled without an outline and stands on the floor line at y 30.
    p.drawRoundedRect(QRectF(15, 20.5, 6, 9.5), 1.5, 1.5);
}

void DrawTag(QPainter& p, const QColor& line, const QColor& accent) {
    QPolygonF tag;
    // Five points make a label with its pointed corner at the lower right; it is filled with the
    // accent and outlined.
    tag << QPointF(6, 6) << QPointF(17, 6) << QPointF(31, 20) << QPointF(20, 31) << QPointF(6, 17);
    p.setPen(QPen(line, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(accent);
    p.drawPolygon(tag);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(line, 2.0));
    // The ring for the label's hole is left unfilled, so the accent shows through it.
    p.drawEllipse(QPointF(11.8, 11.8), 2.3, 2.3);
    p.setPen(QPen(line, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(15.5, 22.5), QPointF(22.5, 15.5));
}

void DrawList(QPainter& p, const QColor& line, const QColor& accent) {
    p.setPen(QPen(line, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(6, 4.5, 24, 27), 3.5, 3.5);
    // Three rows 6.5 units apart, each holding a bullet dot and a line from x 16.5 to 25.
    const std::array<double, 3> rows{12.0, 18.5, 25.0};
    for (double y : rows) {
        // Pen and brush switch on every row because the dot and the line use different ones.
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(QPointF(12, y), 2.0, 2.0);
        p.setPen(QPen(line, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16.5, y), QPointF(25, y));
    }
}

void DrawShop(QPainter& p, const QColor& line, const QColor& accent) {
    // Striped awning with a scalloped edge, the shop front below it.
    const double left = 5;
    const double width = 26;
    const int stripes = 4;
    // 26 units over 4 stripes gives 6.5 units per stripe.
    const double stripe = width / stripes;
    for (int i = 0; i < stripes; ++i) {
        QPainterPath piece;
        const double x = left + i * stripe;
        // Each piece starts 1 unit in at the top and widens to the full stripe at y 13, leaving
        // small wedges between neighbours.
        piece.moveTo(x + 1.0, 6);
        piece.lineTo(x + stripe - 1.0, 6);
        piece.lineTo(x + stripe, 13);
        // The rectangle is centred at y 13. Sweeping -180 degrees from its right edge runs through
        // the bottom, so a half circle of radius 3.25 hangs under the stripe. Pieces alternate
        // between the accent and the line colour.
        piece.arcTo(QRectF(x, 13 - stripe / 2, stripe, stripe), 0, -180);
        piece.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(i % 2 == 0 ? accent : line);
        p.drawPath(piece);
    }
    // The shop front below the awning is open at the top, with a door outlined in its middle.
    p.setPen(QPen(line, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath front;
    front.moveTo(8, 19);
    front.lineTo(8, 30.5);
    front.lineTo(28, 30.5);
    front.lineTo(28, 19);
    p.drawPath(front);
    p.drawLine(QPointF(14.5, 30.5), QPointF(14.5, 23.5));
    p.drawLine(QPointF(14.5, 23.5), QPointF(21.5, 23.5));
    p.drawLine(QPointF(21.5, 23.5), QPointF(21.5, 30.5));
}

void DrawGear(QPainter& p, const QColor& line, const QColor& accent) {
    const QPointF centre(18, 18);
    const int teeth = 8;
    QPolygonF outline;
    for (int i = 0; i < teeth; ++i) {
        // Tooth i is centred on angle base; half is half the angular pitch, 22.5 degrees for 8
        // teeth.
        const double base = i * 2 * M_PI / teeth;
        const double half = M_PI / teeth;
        // Each tooth adds four points: two at the root radius 10.5 near the pitch edges and two at
        // the tip radius 14 closer in, which tapers the teeth. 8 teeth make a 32-point outline.
        const std::array<std::pair<double, double>, 4> corners{{{base - half * 0.95, 10.5},
                                                                {base - half * 0.45, 14.0},
                                                                {base + half * 0.45, 14.0},
                                                                {base + half * 0.95, 10.5}}};
        for (const auto& [angle, radius] : corners) {
            outline << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        }
    }
    QPainterPath gear;
    gear.addPolygon(outline);
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(centre, 5.2, 5.2);
    p.setPen(Qt::NoPen);
    p.setBrush(line);
    // Subtracting the hole leaves a real gap where the background shows. The accent hub of radius
    // 3.2 then sits inside it, ringed by 2 units of gap.
    p.drawPath(gear.subtracted(hole));
    p.setBrush(accent);
    p.drawEllipse(centre, 3.2, 3.2);
}

void DrawHelp(QPainter& p, const QColor& line, const QColor& accent) {
    p.setPen(QPen(line, 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(18, 18), 12.8, 12.8);
    // The question mark as strokes, so it looks the same whatever fonts are installed.
    QPainterPath mark;
    mark.moveTo(13.6, 14.6);
    mark.cubicTo(13.6, 9.6, 22.6, 9.4, 22.6, 14.4);
    mark.cubicTo(22.6, 17.6, 18.0, 17.8, 18.0, 21.2);
    p.setPen(QPen(accent, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(mark);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QPointF(18, 25.6), 1.9, 1.9);
}

void DrawPower(QPainter& p, const QColor& line, const QColor& accent) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(line, 2.8, Qt::SolidLine, Qt::RoundCap));
    // The ring is open at the top, where the bar stands.
    p.drawArc(QRectF(7, 8.5, 22, 22), 125 * 16, 290 * 16);
    p.setPen(QPen(accent, 3.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(18, 5.5), QPointF(18, 17.5));
}

void DrawToolbarGlyph(QPainter& p, int button, const QColor& line, const QColor& accent) {
    // Numbers 1 to 7 select the glyphs in toolbar order; any other number draws nothing.
    switch (button) {
        case 1:
            DrawHome(p, line, accent);
            break;
        case 2:
            DrawTag(p, line, accent);
            break;
        case 3:
            DrawList(p, line, accent);
            break;
        case 4:
            DrawShop(p, line, accent);
            break;
        case 5:
            DrawGear(p, line, accent);
            break;
        case 6:
            DrawHelp(p, line, accent);
            break;
        case 7:
            DrawPower(p, line, accent);
            break;
        default:
            break;
    }
}

// Draws a toolbar glyph scaled into `box`, with a soft shadow below it.
void DrawGlyphInBox(QPainter& p, int button, const QRectF& box, const QColor& line,
                    const QColor& accent, bool shadow) {
    // Example: a 24-pixel box gives a scale of 24/36 = 0.667, so the shadow sits 0.8 pixels lower.
    const double scale = box.width() / kToolbarPictureSize;
    if (shadow) {
        // save and restore keep the shadow's translation and scale from adding to the glyph's own.
        p.save();
        p.translate(box.topLeft() + QPointF(0, 1.2 * scale));
        p.scale(scale, scale);
        const QColor shade(0, 0, 0, 70);
        // The shadow is the same glyph in one translucent black. It is painted first, so the real
        // glyph covers all but its lower edge.
        DrawToolbarGlyph(p, button, shade, shade);
        p.restore();
    }
    p.save();
    p.translate(box.topLeft());
    p.scale(scale, scale);
    DrawToolbarGlyph(p, button, line, accent);
    p.restore();
}

// The program's mark: a rounded tile with three white and three amber strands woven over and
// under each other. Small sizes get two strands of each so the weave stays readable.
void DrawLogoMark(QPainter& p, const QRectF& tile) {
    const double size = tile.width();
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0.0, kTeal);
    fill.setColorAt(1.0, kHeaderBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile, size * 0.22, size * 0.22);

    // Example: the 84-pixel splash tile and the 28-pixel header mark get 3 strands; the 16- and
    // 24-pixel icons get 2.
    const int strands = size < 28 ? 2 : 3;
    // Strands sit in the middle 60 percent of the tile. At size 84 the area is 50.4 wide, giving a
    // step of 16.8 and a thickness of 9.4.
    const QRectF area = tile.adjusted(size * 0.2, size * 0.2, -size * 0.2, -size * 0.2);
    const double step = area.width() / strands;
    const double thickness = step * (strands == 2 ? 0.5 : 0.56);
    // Strand i is centred in its step, at left + step × (i + 0.5).
    auto strandPos = [&](int i) { return area.left() + step * (i + 0.5); };
    auto strandPosY = [&](int i) { return area.top() + step * (i + 0.5); };
    const QColor warp = QColor(0xf7, 0xfb, 0xfc);
    const QColor weft = kAccent;
    const QPen warpPen(warp, thickness, Qt::SolidLine, Qt::RoundCap);
    const QPen weftPen(weft, thickness, Qt::SolidLine, Qt::RoundCap);
    // Strands reach 15 percent of a step beyond the area at both ends.
    const double reach = step * 0.15;

    // Gaps are painted with the tile's own gradient, so each strand seems to pass over or under.
    const double gap = std::max(0.5, size * 0.028);
    const QBrush tileBrush(fill);
    for (int j = 0; j < strands; ++j) {  // weft first: horizontal amber strands
        p.setPen(weftPen);
        p.drawLine(QPointF(area.left() - reach, strandPosY(j)),
                   QPointF(area.right() + reach, strandPosY(j)));
    }
    for (int i = 0; i < strands; ++i) {  // then the warp over them, with a gap on each side
        const QLineF strand(QPointF(strandPos(i), area.top() - reach),
                            QPointF(strandPos(i), area.bottom() + reach));
        // A stroke in the tile's gradient, one gap wider on each side, first cuts the weft
        // beneath; the white strand is then drawn on top of it.
        p.setPen(QPen(tileBrush, thickness + 2 * gap, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(strand);
        p.setPen(warpPen);
        p.drawLine(strand);
    }
    // At every other crossing the weft goes back over the warp.
    const double t = thickness / 2;
    p.setPen(Qt::NoPen);
    for (int j = 0; j < strands; ++j) {
        for (int i = 0; i < strands; ++i) {
            // Only crossings where i + j is even are redone: five of nine with 3 strands, two of
            // four with 2.
            if ((i + j) % 2 != 0) continue;
            const QPointF c(strandPos(i), strandPosY(j));
            p.setBrush(tileBrush);
            // The tile-coloured rectangle erases the warp over the crossing, plus a gap above and
            // below. The amber rectangle then lays the weft back across, reaching two gaps past
            // the warp on each side so it also covers the cut left by the warp's gap stroke.
            p.drawRect(QRectF(c.x() - t, c.y() - t - gap, 2 * t, 2 * (t + gap)));
            p.setBrush(weft);
            p.drawRect(QRectF(c.x() - t - 2 * gap, c.y() - t, 2 * (t + 2 * gap), 2 * t));
        }
    }
    // A soft sheen across the upper half.
    QLinearGradient sheen(tile.topLeft(), QPointF(tile.left(), tile.center().y()));
    sheen.setColorAt(0.0, QColor(255, 255, 255, 46));
    sheen.setColorAt(1.0, QColor(255, 255, 255, 0));
    // The sheen reuses the tile's rounded shape and fades to clear at the vertical middle.
    p.setBrush(sheen);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(tile, size * 0.22, size * 0.22);
}

// A triangle lattice whose opacity is decided per cell by `alphaAt(x, y, scatter)`.
template <typename AlphaFn>
void DrawTriangleLattice(QPainter& p, const QRectF& area, double side, AlphaFn alphaAt) {
    // This is the height of an equilateral triangle, side × √3 / 2. Example for the header: side
    // 18 gives 15.59, so a height of 64 needs ceil(4.1) + 1 = 6 rows.
    const double rowHeight = side * 0.8660254;
    const int rows = static_cast<int>(std::ceil(area.height() / rowHeight)) + 1;
    // Triangles step by half a side. Starting at column -1 and adding 2 columns covers both edges
    // with partial triangles.
    const int columns = static_cast<int>(std::ceil(area.width() / (side / 2))) + 2;
    p.setPen(Qt::NoPen);
    for (int r = 0; r < rows; ++r) {
        const double top = area.top() + r * rowHeight;
        for (int c = -1; c < columns; ++c) {
            const double x = area.left() + c * side / 2;
            // Up and down triangles alternate along a row and flip from row to row, which tiles
            // the area. At column -1 the remainder can be -1, which is still nonzero, so the
            // alternation holds.
            const bool up = (r + c) % 2 == 0;
            QPolygonF tri;
            if (up) {
                tri << QPointF(x, top + rowHeight) << QPointF(x + side / 2, top)
                    << QPointF(x + side, top + rowHeight);
            } else {
                tri << QPointF(x, top) << QPointF(x + side, top)
                    << QPointF(x + side / 2, top + rowHeight);
            }
            // The callback gets the middle of the cell's bounding box and a 0..99 value fixed per
            // row and column, so the pattern is the same on every paint.
            const int alpha = alphaAt(x + side / 2, top + rowHeight / 2, Scatter(r, c));
            // Cells with no opacity are skipped entirely.
            if (alpha <= 0) continue;
            p.setBrush(QColor(255, 255, 255, alpha));
            p.drawPolygon(tri);
        }
    }
}

struct StripStyle {
    int glyph;
    // This is passed to QString::fromUtf8 when the strip is painted.
    const char* title;  // UTF-8
};

StripStyle StyleOf(StripPage page) {
    // Each page maps to a glyph number for DrawToolbarGlyph and a title drawn beside it.
    switch (page) {
        case StripPage::Start:
            return {1, "开始页面"};
        case StripPage::SingleItem:
            return {2, "单个采集"};
        case StripPage::List:
            return {3, "列表采集"};
        case StripPage::Shop:
            return {4, "店铺采集"};
        case StripPage::Settings:
            return {5, "下载配置"};
        case StripPage::Help:
            return {6, "使用帮助"};
    }
    // Reached only for a value outside the enum, which falls back to the start page's look.
    return {1, "开始页面"};
}

}  // namespace

QFont ArtworkFont(int pixelSize, bool bold) {
    QFont font;
    // Debian's CJK font, else the one every Chinese Windows has.
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QPixmap ToolbarPicture(ToolbarButton button) {
    QPixmap pixmap = TransparentPixmap(kToolbarPictureSize, kToolbarPictureSize);
    const int glyph = static_cast<int>(button);
    // A value outside 1..kToolbarButtonCount returns the transparent pixmap unpainted.
    if (glyph < 1 || glyph > kToolbarButtonCount) return pixmap;
    QPainter p(&pixmap);
    PrepareHighQuality(p);
    // The exit button gets its own orange accent in place of the amber.
    const QColor accent = button == ToolbarButton::Exit ? QColor(0xff, 0x8a, 0x5c) : kAccent;
    DrawGlyphInBox(p, glyph, QRectF(0, 0, kToolbarPictureSize, kToolbarPictureSize), kCaption,
                   accent, true);
    return pixmap;
}

QPixmap StripPicture(StripPage page) {
    QPixmap pixmap(kStripWidth, kStripHeight);
    // The gradient drawn next covers this white fill completely; the fill only gives the pixmap
    // defined contents.
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    PrepareHighQuality(p);

    // The calm field under the explanation line, which is written in white over it.
    QLinearGradient field(0, 0, 0, kStripHeight);
    field.setColorAt(0.0, QColor(0x1b, 0x73, 0x86));
    field.setColorAt(1.0, QColor(0x13, 0x5f, 0x72));
    p.fillRect(pixmap.rect(), field);
    p.fillRect(QRect(0, 0, kStripWidth, 1), QColor(255, 255, 255, 36));
    p.fillRect(QRect(0, kStripHeight - 1, kStripWidth, 1), QColor(0, 0, 0, 60));

    // The page's badge on the left: a slanted teal block with the page's glyph and name.
    const StripStyle style = StyleOf(page);
    QPolygonF block;
    // The badge is 146 pixels wide at the top and 134 at the bottom, which slants its right edge.
    // The amber stripe runs parallel to it, 3 pixels further right.
    block << QPointF(0, 0) << QPointF(146, 0) << QPointF(134, kStripHeight)
          << QPointF(0, kStripHeight);
    QLinearGradient blockFill(0, 0, 146, kStripHeight);
    blockFill.setColorAt(0.0, kHeaderBottom.darker(125));
    blockFill.setColorAt(1.0, kHeaderBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(blockFill);
    p.drawPolygon(block);
    QPolygonF stripe;
    stripe << QPointF(149, 0) << QPointF(155, 0) << QPointF(143, kStripHeight)
           << QPointF(137, kStripHeight);
    p.setBrush(kAccent);
    p.drawPolygon(stripe);

    // The glyph fills x 12 to 36. The title box spans x 44 to 136, ending before the slant.
    DrawGlyphInBox(p, style.glyph, QRectF(12, 7, 24, 24), kCaption, kAccent, true);
    p.setFont(ArtworkFont(15, true));
    p.setPen(kCaption);
    p.drawText(QRectF(44, 0, 92, kStripHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromUtf8(style.title));

    // A quiet end mark at the right edge, beyond the explanation's area.
    for (int i = 0; i < 3; ++i) {
        // Three dots at x 696 with alpha 60, 100 and 140, placed at y 12, 19 and 26.
        p.setBrush(QColor(255, 255, 255, 60 + 40 * i));
        p.drawEllipse(QPointF(696, 12 + 7 * i), 2.0, 2.0);
    }
    return pixmap;
}

QPixmap HeaderBackground(int width) {
    // Zero or negative widths are raised to 1.
    if (width < 1) width = 1;
    QPixmap pixmap(width, kHeaderHeight);
    QPainter p(&pixmap);
    PrepareHighQuality(p);
    QLinearGradient base(0, 0, 0, kHeaderHeight);
    base.setColorAt(0.0, kHeaderTop);
    base.setColorAt(1.0, kHeaderBottom);
    p.fillRect(pixmap.rect(), base);

    // A woven lattice that fades in towards the right.
    const double fadeStart = width * 0.45;
    DrawTriangleLattice(p, QRectF(0, 0, width, kHeaderHeight), 18,
                        [&](double x, double, int scatter) {
                            if (x < fadeStart) return 0;
                            // Example: a width of 800 gives fadeStart 360. At x 800, t = 440/441,
                            // so alpha comes to about 6 + 0.16 × scatter, at most 21. The +1 keeps
                            // the divisor above zero.
                            const double t = (x - fadeStart) / (width - fadeStart + 1);
                            return static_cast<int>(t * (6 + scatter * 0.16));
                        });
    // A diagonal sheen and the top highlight.
    QLinearGradient sheen(0, 0, width, kHeaderHeight);
    sheen.setColorAt(0.0, QColor(255, 255, 255, 18));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 0));
    p.fillRect(pixmap.rect(), sheen);
    p.fillRect(QRect(0, 0, width, 1), QColor(255, 255, 255, 40));
    p.fillRect(QRect(0, kHeaderHeight - 1, width, 1), QColor(0, 0, 0, 50));

    // The word mark at the right, where the toolbar's seven buttons leave room for it.
    if (width >= 640) {
        const QString name = QStringLiteral("Tessaloom");
        const QFont font = ArtworkFont(19, true);
        const QFontMetrics metrics(font);
        const int textWidth = metrics.horizontalAdvance(name);
        const double right = width - 18;
        // The text is right-aligned 18 pixels in from the edge. The 28-pixel logo starts 36 pixels
        // left of the text, leaving 8 pixels between them.
        const double textLeft = right - textWidth;
        DrawLogoMark(p, QRectF(textLeft - 36, 18, 28, 28));
        p.setFont(font);
        p.setPen(QColor(255, 255, 255, 225));
        p.drawText(QRectF(textLeft, 0, textWidth + 2, kHeaderHeight),
                   Qt::AlignVCenter | Qt::AlignLeft, name);
    }
    return pixmap;
}

QPixmap SplashPicture() {
    const int width = 460;
    const int height = 280;
    QPixmap pixmap(width, height);
    QPainter p(&pixmap);
    PrepareHighQuality(p);

    QLinearGradient base(0, 0, width, height);
    base.setColorAt(0.0, kHeaderBottom.darker(115));
    base.setColorAt(0.6, kHeaderTop);
    base.setColorAt(1.0, kTeal.darker(110));
    p.fillRect(pixmap.rect(), base);

    // An amber glow centred near the top right corner, fading out over a radius of 55 percent of
    // the width.
    QRadialGradient glow(QPointF(width * 0.86, height * 0.12), width * 0.55);
    glow.setColorAt(0.0, WithAlpha(kAccent, 70));
    glow.setColorAt(1.0, WithAlpha(kAccent, 0));
    p.fillRect(pixmap.rect(), glow);

    DrawTriangleLattice(p, QRectF(0, 0, width, height), 34, [&](double x, double y, int scatter) {
        // t grows to 1 at the bottom right. Squaring it keeps the lattice faint over most of the
        // picture, with alpha at most 25 at that corner.
        const double t = (x / width) * 0.7 + (y / height) * 0.3;
        return static_cast<int>(t * t * (4 + scatter * 0.22));
    });

    DrawLogoMark(p, QRectF(42, 72, 84, 84));

    p.setPen(Qt::white);
    p.setFont(ArtworkFont(42, true));
    p.drawText(QRectF(148, 64, 300, 56), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Tessaloom"));
    p.setFont(ArtworkFont(15));
    p.setPen(QColor(0xd3, 0xea, 0xee));
    p.drawText(QRectF(150, 118, 300, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("网店宝贝采集 · 数据包生成"));

    // A 12-pixel radius is half the pill's height, so its ends are round.
    const QRectF versionPill(150, 152, 62, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(versionPill, 12, 12);
    p.setPen(kInk);
    p.setFont(ArtworkFont(14, true));
    p.drawText(versionPill, Qt::AlignCenter, QStringLiteral("V3.20"));

    // A footer band with an amber rule.
    p.fillRect(QRectF(0, height - 40, width, 40), QColor(0, 0, 0, 40));
    p.setPen(QColor(255, 255, 255, 150));
    p.setFont(ArtworkFont(12));
    p.drawText(QRectF(24, height - 40, width - 48, 36), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("淘宝 · 天猫宝贝一键生成淘宝助理数据包"));
    QLinearGradient rule(0, 0, width, 0);
    rule.setColorAt(0.0, kAccent);
    rule.setColorAt(1.0, kAccentDeep);
    p.fillRect(QRectF(0, height - 4, width, 4), rule);
    return pixmap;
}

QPixmap ExitPicture() {
    QPixmap pixmap = TransparentPixmap(48, 48);
    QPainter p(&pixmap);
    PrepareHighQuality(p);
    QLinearGradient disc(0, 2, 0, 46);
    disc.setColorAt(0.0, kAccent);
    disc.setColorAt(1.0, kAccentDeep);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
    p.setBrush(disc);
    p.drawEllipse(QPointF(24, 24), 22, 22);
    // Glyph 7 is the power sign, drawn all in white and without a shadow on the amber disc.
    DrawGlyphInBox(p, 7, QRectF(7, 7, 34, 34), Qt::white, Qt::white, false);
    return pixmap;
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap = TransparentPixmap(size, size);
        QPainter p(&pixmap);
        PrepareHighQuality(p);
        // Example: 16 pixels gets a half-pixel margin, and 64 pixels gets 2.56.
        const double margin = size <= 16 ? 0.5 : size * 0.04;
        DrawLogoMark(p, QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
        // Ending the painter before addPixmap means the painting is finished on the pixmap given
        // to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace tessaloom
