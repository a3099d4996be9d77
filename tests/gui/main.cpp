#include <QApplication>
#include <QTest>

#include <memory>

QObject* MakeBannerToolbarTest();

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::unique_ptr<QObject> t(MakeBannerToolbarTest());
    return QTest::qExec(t.get(), argc, argv);
}
