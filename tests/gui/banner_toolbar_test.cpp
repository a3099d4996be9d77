/*
 * Drives a seven-button BannerToolbar through Qt Test as a user would. init builds a new toolbar
 * for every slot, gives each button its own picture, sizes it to its size hint and waits until it
 * is on screen. cleanup destroys it, so no hover or press state carries from one slot to the next.
 * The slots check the cell geometry, the one separator drawn in a gap, hover and press tracking
 * from synthetic mouse events, and the ButtonClicked signal. They also check the sizes and content
 * of the artwork functions and the AnimatedBadge timer. HasContent is the shared test that tells a
 * drawn picture from a flat fill.
 */
#include "banner_toolbar.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "animated_badge.h"
#include "artwork.h"

using namespace tessaloom;

namespace {

// True when some pixel differs from the first one: the picture is not a flat fill.
bool HasContent(const QPixmap& pixmap) {
    // Converting to ARGB32 makes pixel() return comparable QRgb values, alpha included, whatever
    // format the pixmap holds; two pixels that differ only in alpha count as different.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) return true;
        }
    }
    // Every pixel equals the top-left one, as in a fully transparent picture.
    return false;
}

}  // namespace

class BannerToolbarTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // A new toolbar per slot: hover and pressed state left by one slot's mouse events would
        // otherwise decide the next slot's starting checks.
        toolbar_ = std::make_unique<BannerToolbar>();
        // Buttons 1 to 7 are cast to ToolbarButton values; picturesHaveTheirSizesAndContent shows
        // that 0 and 8 are outside the drawn set.
        for (int i = 1; i <= 7; ++i) {
            toolbar_->AddButton(QStringLiteral("B%1").arg(i),
                                ToolbarPicture(static_cast<ToolbarButton>(i)));
        }
        // The size hint gives the width that cellsAreLaidOutLeftToRight compares with the last
        // cell.
        toolbar_->resize(toolbar_->sizeHint());
        toolbar_->show();
        // Grabs and synthetic mouse events need a mapped window; without this wait they may hit a
        // widget that has no geometry on screen yet.
        QVERIFY(QTest::qWaitForWindowExposed(toolbar_.get()));
    }

    void cleanup() { toolbar_.reset(); }

    void cellsAreLaidOutLeftToRight() {
        QCOMPARE(toolbar_->ButtonCount(), 7);
        for (int i = 1; i <= 7; ++i) {
            const QRect cell = toolbar_->ButtonRect(i);
            QCOMPARE(cell.size(), QSize(65, 58));
            // Cells are 65 wide on a 70-pixel pitch from x = 5: button 3 spans 145 to 209
            // (QRect::right is left + width - 1), leaving the five gap columns 210 to 214 before
            // button 4 at 215.
            QCOMPARE(cell.left(), 5 + (i - 1) * 70);
        }
        // Indices outside 1..7 give an empty rectangle rather than failing, which the press test
        // relies on for "no button".
        QVERIFY(toolbar_->ButtonRect(0).isEmpty());
        QVERIFY(toolbar_->ButtonRect(8).isEmpty());
        QCOMPARE(toolbar_->sizeHint().height(), 64);
        // The last cell ends at 5 + 6 * 70 + 64 = 489, so the hinted width leaves a margin after
        // it.
        QVERIFY(toolbar_->sizeHint().width() > toolbar_->ButtonRect(7).right());
    }

    void separatorStandsOnlyBetweenFifthAndSixth() {
        // The toolbar lays its buttons over the header background; a gap column that differs
        // from that background has been drawn on.
        const QImage image = toolbar_->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Both images are RGB32 so pixels compare by colour alone, with no alpha difference
        // between the grab and the background.
        const QImage background =
            HeaderBackground(toolbar_->width()).toImage().convertToFormat(QImage::Format_RGB32);
        // The gaps are sampled on the row through the vertical centre of the cells.
        const int middleY = toolbar_->ButtonRect(1).center().y();
        // Scans the columns strictly between cell `left` and the next one; with the 70-pixel pitch
        // that is five columns.
        auto gapDrawn = [&](int left) {
            for (int x = toolbar_->ButtonRect(left).right() + 1;
                 x < toolbar_->ButtonRect(left + 1).left(); ++x) {
                if (image.pixel(x, middleY) != background.pixel(x, middleY)) return true;
            }
            return false;
        };
        // Of the six gaps only the one after button 5 may differ from the background.
        for (int i = 1; i < 7; ++i) QCOMPARE(gapDrawn(i), i == 5);
    }

    void hoverFollowsTheMouse() {
        QCOMPARE(toolbar_->HoveredButton(), 0);
        QTest::mouseMove(toolbar_.get(), toolbar_->ButtonRect(3).center());
        // QTRY waits because the hover change may only show after the mouse move event has been
        // processed.
        QTRY_COMPARE(toolbar_->HoveredButton(), 3);
        const QImage hovered = toolbar_->grab().toImage();
        QTest::mouseMove(toolbar_.get(), toolbar_->ButtonRect(6).center());
        QTRY_COMPARE(toolbar_->HoveredButton(), 6);
        QVERIFY(toolbar_->grab().toImage() != hovered);  // the highlight moved
        // The gap between cells belongs to no button.
        QTest::mouseMove(toolbar_.get(), QPoint(toolbar_->ButtonRect(6).right() + 3, 30));
        QTRY_COMPARE(toolbar_->HoveredButton(), 0);
        QTest::mouseMove(toolbar_.get(), toolbar_->ButtonRect(2).center());
        QTRY_COMPARE(toolbar_->HoveredButton(), 2);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(toolbar_.get(), &leave);
        // The Leave event is delivered synchronously by sendEvent, so no wait is needed before
        // comparing.
        QCOMPARE(toolbar_->HoveredButton(), 0);
    }

    void clickNeedsPressAndReleaseOnTheSameButton_data() {
        QTest::addColumn<int>("pressOn");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<int>("clicked");  // 0: no click expected
        // Computes the centre from the layout's numbers instead of ButtonRect: button 4 gives (5 +
        // 3 * 70 + 32, 32) = (247, 32), the same point as the centre of its 65x58 cell.
        auto centre = [](int button) { return QPoint(5 + (button - 1) * 70 + 32, 32); };
        QTest::newRow("same button") << 4 << centre(4) << 4;
        QTest::newRow("last button") << 7 << centre(7) << 7;
        QTest::newRow("other button") << 2 << centre(3) << 0;
        // 5 + 4 * 70 + 67 = 352 lies between button 5 (285 to 349) and button 6 (from 355).
        QTest::newRow("gap beside it") << 5 << QPoint(5 + 4 * 70 + 67, 32) << 0;
        QTest::newRow("outside the toolbar") << 1 << QPoint(-40, 200) << 0;
        // (2, 2) is left of the first cell, which starts at x = 5, so the press lands on no
        // button.
        QTest::newRow("press on no button") << 0 << QPoint(2, 2) << 0;
    }

    void clickNeedsPressAndReleaseOnTheSameButton() {
        QFETCH(int, pressOn);
        QFETCH(QPoint, releaseAt);
        QFETCH(int, clicked);
        QSignalSpy spy(toolbar_.get(), &BannerToolbar::ButtonClicked);
        // Button 0 has an empty rectangle, so it is pressed at (2, 2) instead of a centre.
        const QPoint pressAt = pressOn == 0 ? QPoint(2, 2) : toolbar_->ButtonRect(pressOn).center();
        QTest::mousePress(toolbar_.get(), Qt::LeftButton, {}, pressAt);
        QCOMPARE(toolbar_->PressedButton(), pressOn);
        // The move before the release lets hover follow the pointer, as in a real drag.
        QTest::mouseMove(toolbar_.get(), releaseAt);
        QTest::mouseRelease(toolbar_.get(), Qt::LeftButton, {}, releaseAt);
        // Every left release clears the pressed button, whether it produced a click or not.
        QCOMPARE(toolbar_->PressedButton(), 0);
        QCOMPARE(spy.count(), clicked == 0 ? 0 : 1);
        // The signal's first argument is the 1-based index of the clicked button.
        if (clicked != 0) QCOMPARE(spy.at(0).at(0).toInt(), clicked);
    }

    void pressedStateAndOtherMouseButtons() {
        QSignalSpy spy(toolbar_.get(), &BannerToolbar::ButtonClicked);
        const QPoint at = toolbar_->ButtonRect(2).center();
        // The idle grab is taken before the press so the pressed drawing has something to differ
        // from.
        const QImage idle = toolbar_->grab().toImage();
        QTest::mousePress(toolbar_.get(), Qt::LeftButton, {}, at);
        QCOMPARE(toolbar_->PressedButton(), 2);
        QVERIFY(toolbar_->grab().toImage() != idle);  // drawn pressed
        QTest::mouseRelease(toolbar_.get(), Qt::LeftButton, {}, at);
        QCOMPARE(spy.count(), 1);

        // A right-button click neither presses a button nor emits ButtonClicked.
        QTest::mouseClick(toolbar_.get(), Qt::RightButton, {}, at);
        QCOMPARE(toolbar_->PressedButton(), 0);
        QCOMPARE(spy.count(), 1);

        // A press whose window loses activation is forgotten: the late release clicks nothing.
        QTest::mousePress(toolbar_.get(), Qt::LeftButton, {}, at);
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(toolbar_.get(), &deactivate);
        QCOMPARE(toolbar_->PressedButton(), 0);
        QTest::mouseRelease(toolbar_.get(), Qt::LeftButton, {}, at);
        QCOMPARE(spy.count(), 1);
    }

    void picturesHaveTheirSizesAndContent() {
        for (int i = 1; i <= 7; ++i) {
            const QPixmap picture = ToolbarPicture(static_cast<ToolbarButton>(i));
            QCOMPARE(picture.size(), QSize(36, 36));
            QVERIFY2(HasContent(picture), qPrintable(QStringLiteral("button %1").arg(i)));
            // Transparent background: the corner shows what lies behind.
            QCOMPARE(qAlpha(picture.toImage().pixel(0, 0)), 0);
        }
        // Out-of-range values still give a 36x36 picture, and 8 gives a flat one.
        QCOMPARE(ToolbarPicture(static_cast<ToolbarButton>(0)).size(), QSize(36, 36));
        QVERIFY(!HasContent(ToolbarPicture(static_cast<ToolbarButton>(8))));

        for (StripPage page : {StripPage::Start, StripPage::SingleItem, StripPage::List,
                               StripPage::Shop, StripPage::Settings, StripPage::Help}) {
            const QPixmap strip = StripPicture(page);
            QCOMPARE(strip.size(), QSize(704, 38));
            QVERIFY(HasContent(strip));
        }
        // The strips are per page: Shop and List must not share one image.
        QVERIFY(StripPicture(StripPage::Shop).toImage() != StripPicture(StripPage::List).toImage());

        for (int width : {1, 500, 710, 1400}) {
            const QPixmap header = HeaderBackground(width);
            QCOMPARE(header.size(), QSize(width, 64));
            QVERIFY(HasContent(header));
        }
        // A width of 0 is raised to 1 rather than giving a null pixmap.
        QCOMPARE(HeaderBackground(0).size(), QSize(1, 64));

        QCOMPARE(SplashPicture().size(), QSize(460, 280));
        QVERIFY(HasContent(SplashPicture()));
        QCOMPARE(ExitPicture().size(), QSize(48, 48));
        QVERIFY(HasContent(ExitPicture()));

        const QIcon icon = ApplicationIcon();
        for (int size : {16, 32, 256}) {
            const QPixmap pixmap = icon.pixmap(size, size);
            QCOMPARE(pixmap.size(), QSize(size, size));
            QVERIFY(HasContent(pixmap));
        }
    }

    void badgeAnimatesOnlyWhileShown() {
        AnimatedBadge badge;
        QCOMPARE(badge.size(), QSize(90, 22));
        QVERIFY(!badge.IsAnimating());
        badge.show();
        QVERIFY(QTest::qWaitForWindowExposed(&badge));
        QVERIFY(badge.IsAnimating());
        // The frame counter only moves while the badge is shown; QTRY waits for the first timer
        // tick.
        QTRY_VERIFY(badge.Frame() > 0);
        badge.hide();
        QVERIFY(!badge.IsAnimating());
    }

    void badgeReportsLeftPressesOnly() {
        AnimatedBadge badge;
        QSignalSpy spy(&badge, &AnimatedBadge::Clicked);
        badge.show();
        QVERIFY(QTest::qWaitForWindowExposed(&badge));
        QTest::mousePress(&badge, Qt::RightButton, {}, QPoint(40, 10));
        QCOMPARE(spy.count(), 0);
        // Clicked is emitted on the left press alone, with no release needed.
        QTest::mousePress(&badge, Qt::LeftButton, {}, QPoint(40, 10));
        QCOMPARE(spy.count(), 1);
    }

private:
    std::unique_ptr<BannerToolbar> toolbar_;
};

// Factory called by the shared test runner, which owns and deletes the object.
QObject* MakeBannerToolbarTest() { return new BannerToolbarTest; }

#include "banner_toolbar_test.moc"
