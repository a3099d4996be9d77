/*
 * Implements the header toolbar's painting and mouse handling around two 1-based indices, hovered_
 * and pressed_, where 0 means none. Mouse moves update hovered_ through SetHovered, and a left
 * press records pressed_. The release emits ButtonClicked only when it lands on the button that
 * was pressed, and window deactivation or hiding clears the press first. paintEvent draws the
 * cached background, then each button through PaintButton, which derives its look from the two
 * indices, then the separator. ButtonRect, ButtonAt and sizeHint all derive from the same cell
 * constants.
 */
#include "banner_toolbar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "artwork.h"

namespace tessaloom {
namespace {

constexpr int kCellWidth = 65;
constexpr int kCellHeight = 58;
constexpr int kCellGap = 5;
constexpr int kToolbarHeight = 64;
// (64 - 58) / 2 = 3, which centres the cells vertically.
constexpr int kCellTop = (kToolbarHeight - kCellHeight) / 2;
constexpr int kPictureSize = 36;
constexpr int kSeparatorAfter = 5;  // the separator stands between this button and the next

}  // namespace

BannerToolbar::BannerToolbar(QWidget* parent) : QWidget(parent) {
    // Mouse tracking delivers moves with no button held, and these drive the hover highlight; Qt's
    // hover attribute is switched off since hovering is tracked by hand.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
    setFocusPolicy(Qt::NoFocus);
}

void BannerToolbar::AddButton(const QString& caption, const QPixmap& picture) {
    // Buttons are numbered from 1 in the order they are added. The size hint grows, so the layout
    // is told to update.
    buttons_.push_back(Button{caption, picture});
    updateGeometry();
    update();
}

int BannerToolbar::ButtonCount() const { return static_cast<int>(buttons_.size()); }

QRect BannerToolbar::ButtonRect(int button) const {
    if (button < 1 || button > ButtonCount()) return {};
    // Example: button 3 starts at x 5 + 2 × 70 = 145.
    return QRect(kCellGap + (button - 1) * (kCellWidth + kCellGap), kCellTop, kCellWidth,
                 kCellHeight);
}

int BannerToolbar::HoveredButton() const { return hovered_; }

int BannerToolbar::PressedButton() const { return pressed_; }

int BannerToolbar::ButtonAt(const QPoint& position) const {
    for (int i = 1; i <= ButtonCount(); ++i) {
        if (ButtonRect(i).contains(position)) return i;
    }
    return 0;
}

QSize BannerToolbar::sizeHint() const {
    // Example: seven buttons give a width of 5 + 7 × 70 = 495 pixels.
    return QSize(kCellGap + ButtonCount() * (kCellWidth + kCellGap), kToolbarHeight);
}

bool BannerToolbar::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowDeactivate:
            // A press the window no longer sees the end of must not turn into a click later.
            pressed_ = 0;
            update();
            break;
        case QEvent::WindowActivate:
            // Activation changes the opacity PaintButton uses, so a repaint is needed.
            update();
            break;
        case QEvent::Hide:
            // Both states are cleared so the toolbar reappears with no highlight and no held
            // button.
            pressed_ = 0;
            hovered_ = 0;
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void BannerToolbar::SetHovered(int button) {
    // Returning early means repeated moves within one button neither touch the cursor nor repaint.
    if (button == hovered_) return;
    hovered_ = button;
    if (hovered_ != 0) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    update();
}

void BannerToolbar::mouseMoveEvent(QMouseEvent* event) {
    SetHovered(ButtonAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void BannerToolbar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press on no button records 0, so the later release emits nothing.
    const int button = ButtonAt(event->position().toPoint());
    SetHovered(button);
    pressed_ = button;
    update();
    event->accept();
}

void BannerToolbar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pressed_ == 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Copied before pressed_ is cleared; the signal uses this copy.
    const int pressedOn = pressed_;
    const int releasedOn = ButtonAt(event->position().toPoint());
    pressed_ = 0;
    SetHovered(releasedOn);
    update();
    event->accept();
    // The receiver may open a modal window or even delete this toolbar; nothing of ours is
    // touched after the signal.
    if (releasedOn == pressedOn) emit ButtonClicked(pressedOn);
}

void BannerToolbar::leaveEvent(QEvent* event) {
    SetHovered(0);
    QWidget::leaveEvent(event);
}

void BannerToolbar::PaintButton(QPainter& painter, int button, bool active) const {
    const Button& entry = buttons_[static_cast<std::size_t>(button - 1)];
    const QRectF cell = QRectF(ButtonRect(button)).adjusted(0.5, 0.5, -0.5, -0.5);
    // While held, the button looks pressed only with the mouse over it, as push buttons do.
    const bool sunken = pressed_ == button && hovered_ == button;
    const bool raised = !sunken && hovered_ == button && (pressed_ == 0 || pressed_ == button);

    if (sunken || raised) {
        painter.setPen(QPen(QColor(255, 255, 255, sunken ? 50 : 90), 1));
        if (sunken) {
            painter.setBrush(QColor(0, 0, 0, 60));
        } else {
            QLinearGradient lift(cell.topLeft(), cell.bottomLeft());
            lift.setColorAt(0.0, QColor(255, 255, 255, 58));
            lift.setColorAt(1.0, QColor(255, 255, 255, 22));
            painter.setBrush(lift);
        }
        painter.drawRoundedRect(cell, 6, 6);
        if (raised) {  // a warm underline marks the button that a click would choose
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette::kAccent);
            painter.drawRoundedRect(QRectF(cell.center().x() - 14, cell.bottom() - 3, 28, 2.5), 1.2,
                                    1.2);
        }
    }

    const QPointF shift = sunken ? QPointF(0, 1) : QPointF(0, 0);
    // Inactive windows draw the pictures and captions at 72 percent opacity. Opacity is reset at
    // the end, so the next button starts at full.
    painter.setOpacity(active ? 1.0 : 0.72);
    if (!entry.picture.isNull()) {
        const QRectF target(cell.center().x() - kPictureSize / 2.0, cell.top() + 2.5, kPictureSize,
                            kPictureSize);
        painter.drawPixmap(target.translated(shift), entry.picture, QRectF(entry.picture.rect()));
    }
    const QRectF captionBox =
        QRectF(cell.left(), cell.top() + 38, cell.width(), 17).translated(shift);
    painter.setFont(ArtworkFont(12, hovered_ == button));
    painter.setPen(QColor(0, 0, 0, 90));
    // A dark copy one pixel lower acts as a shadow under the light caption.
    painter.drawText(captionBox.translated(0, 1), Qt::AlignCenter, entry.caption);
    painter.setPen(palette::kCaption);
    painter.drawText(captionBox, Qt::AlignCenter, entry.caption);
    painter.setOpacity(1.0);
}

void BannerToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool active = isActiveWindow();
    // The background is rebuilt only when the width changes, since its height is fixed.
    if (background_.width() != width()) background_ = HeaderBackground(width());
    painter.drawPixmap(0, 0, background_);

    for (int i = 1; i <= ButtonCount(); ++i) PaintButton(painter, i, active);

    if (ButtonCount() > kSeparatorAfter) {
        // An etched line in the middle of the gap: a dark stroke and a light one beside it.
        const int x = ButtonRect(kSeparatorAfter).right() + 2;
        const int top = kCellTop + 8;
        const int bottom = kCellTop + kCellHeight - 8;
        // Antialiasing is turned off so the 1-pixel lines stay crisp.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRect(x, top, 1, bottom - top), QColor(0, 0, 0, 80));
        painter.fillRect(QRect(x + 1, top, 1, bottom - top), QColor(255, 255, 255, 70));
    }
}

}  // namespace tessaloom
