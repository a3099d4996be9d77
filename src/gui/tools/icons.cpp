// tessaloom-icons: the application icon as PNG files in the sizes desktop menus use, in the
// hicolor theme's layout (<folder>/<N>x<N>/apps/tessaloom.png), for the Debian package.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <cstdio>

#include "artwork.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tessaloom-icons FOLDER\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QIcon icon = tessaloom::ApplicationIcon();
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString sizeName = QString::number(size) + QLatin1Char('x') + QString::number(size);
        const QString path = folder + QLatin1Char('/') + sizeName + QStringLiteral("/apps");
        const QPixmap pixmap = icon.pixmap(QSize(size, size));
        if (!QDir().mkpath(path) || pixmap.size() != QSize(size, size) ||
            !pixmap.save(path + QStringLiteral("/tessaloom.png"), "PNG")) {
            std::fprintf(stderr, "tessaloom-icons: cannot write the %d-pixel icon in %s\n", size,
                         argv[1]);
            return 1;
        }
    }
    return 0;
}
