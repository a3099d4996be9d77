#pragma once
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <vector>

namespace tessaloom {

// The header's row of picture buttons, drawn by itself: each button a 65x58 cell (picture above
// its caption), cells 5 px apart from the left, a thin vertical separator between the fifth and
// sixth button. Highlights the button under the mouse, shows a pressed state while the left
// button is held, and reports a click when the button is released over the button it was pressed
// on. Repaints when its window is activated or deactivated.
// It fills its whole width with the header's background (HeaderBackground).
class BannerToolbar : public QWidget {
    Q_OBJECT
public:
    explicit BannerToolbar(QWidget* parent = nullptr);
    void AddButton(const QString& caption, const QPixmap& picture);
    int ButtonCount() const;
    QRect ButtonRect(int button) const;          // 1-based; empty rect when out of range
    int HoveredButton() const;                   // 0 when none
    int PressedButton() const;                   // 0 when none
    int ButtonAt(const QPoint& position) const;  // 0 when the point is on no button
    QSize sizeHint() const override;             // (width of the cells, 64)

signals:
    void ButtonClicked(int button);  // 1-based

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Button {
        QString caption;
        QPixmap picture;
    };
    void SetHovered(int button);
    void PaintButton(QPainter& painter, int button, bool active) const;

    std::vector<Button> buttons_;
    int hovered_ = 0;
    int pressed_ = 0;
    QPixmap background_;  // HeaderBackground at the current width
};

}  // namespace tessaloom
