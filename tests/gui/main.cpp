// Runs every Qt Test object of the window's tests; the process fails when one of them does.
#include <QApplication>
#include <QTest>
#include <memory>

QObject* MakeBannerToolbarTest();
QObject* MakeMainWindowTest();
QObject* MakeSandboxPicturesTest();
QObject* MakeWindowKeepsTest();
QObject* MakeWorkListTest();

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failures = 0;
    for (QObject* (*make)() : {MakeBannerToolbarTest, MakeMainWindowTest, MakeSandboxPicturesTest,
                               MakeWindowKeepsTest, MakeWorkListTest}) {
        std::unique_ptr<QObject> test(make());
        failures += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
    }
    return failures == 0 ? 0 : 1;
}
