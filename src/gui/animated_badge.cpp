/*
 * Draws a 90 x 22 rounded pill badge and animates it with a QTimer that ticks every 100 ms between
 * showEvent and hideEvent. Each tick increments frame_ and requests a repaint. paintEvent derives
 * the dot and the sweep from frame_ modulo a 30-frame cycle. A left click emits Clicked.
 */
#include "animated_badge.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "artwork.h"

namespace tessaloom {
namespace {

constexpr int kWidth = 90;
constexpr int kHeight = 22;
constexpr int kFrameMilliseconds = 100;
// At 100 ms a frame, one cycle lasts 3 seconds.
constexpr int kCycleFrames = 30;  // a sweep of 20 frames, then 10 frames of rest
constexpr int kSweepFrames = 20;

}  // namespace

AnimatedBadge::AnimatedBadge(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    // The corners outside the pill are left unpainted, so the parent must show through them.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    timer_.setInterval(kFrameMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &AnimatedBadge::Advance);
}

QSize AnimatedBadge::sizeHint() const { return QSize(kWidth, kHeight); }

bool AnimatedBadge::IsAnimating() const { return timer_.isActive(); }

int AnimatedBadge::Frame() const { return frame_; }

void AnimatedBadge::Advance() {
    ++frame_;
    update();
}

void AnimatedBadge::showEvent(QShowEvent* event) {
    timer_.start();
    QWidget::showEvent(event);
}

void AnimatedBadge::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void AnimatedBadge::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Accepting keeps the press from reaching the parent widget.
        event->accept();
        emit Clicked();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AnimatedBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRectF pill(0.5, 0.5, kWidth - 1, kHeight - 1);
    QPainterPath shape;
    shape.addRoundedRect(pill, kHeight / 2.0, kHeight / 2.0);
    QLinearGradient fill(0, 0, kWidth, 0);
    fill.setColorAt(0.0, palette::kAccentDeep);
    fill.setColorAt(1.0, palette::kAccent);
    p.setPen(Qt::NoPen);
    p.fillPath(shape, fill);

    const int phase = frame_ % kCycleFrames;
    // The pulsing dot: a halo that breathes around a white core.
    const double breath = 0.5 + 0.5 * std::sin(phase * 2 * M_PI / kCycleFrames * 2);
    // The sine runs two periods per cycle, so breath rises from 0 to 1 twice every 3 s. The halo's
    // alpha goes from 40 to 110 and its radius from 3.5 to 5.5.
    p.setBrush(QColor(255, 255, 255, static_cast<int>(40 + 70 * breath)));
    p.drawEllipse(QPointF(12, kHeight / 2.0), 3.5 + 2.0 * breath, 3.5 + 2.0 * breath);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, kHeight / 2.0), 2.6, 2.6);

    p.setFont(ArtworkFont(12, true));
    // A translucent black copy one pixel lower acts as a drop shadow under the white text.
    p.setPen(QColor(0, 0, 0, 60));
    const QRectF textBox(21, 0, 56, kHeight);
    p.drawText(textBox.translated(0, 1), Qt::AlignCenter, QString::fromUtf8("最新动态"));
    p.setPen(Qt::white);
    p.drawText(textBox, Qt::AlignCenter, QString::fromUtf8("最新动态"));

    QPainterPath chevron;
    chevron.moveTo(79, 7.5);
    chevron.lineTo(82.5, 11);
    chevron.lineTo(79, 14.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(chevron);

    // The light sweeping across the tag, slanted, clipped to its shape.
    if (phase < kSweepFrames) {
        // The centre moves from -20 at phase 0 to 110 at phase 19, 20 pixels past each edge, so
        // the band enters and leaves entirely outside the badge.
        const double centre = -20 + (kWidth + 40) * phase / double(kSweepFrames - 1);
        QLinearGradient sweep(centre - 14, 0, centre + 14, kHeight * 0.6);
        sweep.setColorAt(0.0, QColor(255, 255, 255, 0));
        sweep.setColorAt(0.5, QColor(255, 255, 255, 120));
        sweep.setColorAt(1.0, QColor(255, 255, 255, 0));
        // The clip is set last, so only the sweep is confined to the pill.
        p.setClipPath(shape);
        p.fillRect(rect(), sweep);
    }
}

}  // namespace tessaloom
