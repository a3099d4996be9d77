#pragma once
#include <QTimer>
#include <QWidget>

namespace tessaloom {

// The small animated picture of the start page (90 x 22): an amber "最新动态" tag with a light
// sweeping across it and a pulsing dot, drawn at about ten frames a second. The timer runs only
// while the badge is shown. A left-button press emits Clicked().
class AnimatedBadge : public QWidget {
    Q_OBJECT
public:
    explicit AnimatedBadge(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool IsAnimating() const;  // true while the frame timer runs
    int Frame() const;         // frames drawn since the badge was created, for tests

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Advance();

    QTimer timer_;
    int frame_ = 0;
};

}  // namespace tessaloom
