// tessaloom-icons: the application icon as PNG files in the sizes desktop menus use, in the
// hicolor theme's layout (<folder>/<N>x<N>/apps/tessaloom.png), for the Debian package; with
// --ico, as one Windows icon file holding every size (scripts/windows/make-icon.sh).
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <cstdio>
#include <cstring>

#include "artwork.h"

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

QPixmap IconPicture(const QIcon& icon, int size) {
    const QPixmap pixmap = icon.pixmap(QSize(size, size));
    return pixmap.size() == QSize(size, size) ? pixmap : QPixmap();
}

int WriteFolder(const QIcon& icon, const char* folderName) {
    const QString folder = QString::fromLocal8Bit(folderName);
    for (int size : kSizes) {
        const QString sizeName = QString::number(size) + QLatin1Char('x') + QString::number(size);
        const QString path = folder + QLatin1Char('/') + sizeName + QStringLiteral("/apps");
        const QPixmap pixmap = IconPicture(icon, size);
        if (!QDir().mkpath(path) || pixmap.isNull() ||
            !pixmap.save(path + QStringLiteral("/tessaloom.png"), "PNG")) {
            std::fprintf(stderr, "tessaloom-icons: cannot write the %d-pixel icon in %s\n", size,
                         folderName);
            return 1;
        }
    }
    return 0;
}

void AppendLittleEndian(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// An .ico file: a directory of the sizes, each picture stored as PNG (as Windows Vista and
// later read them), the directory's width and height 0 meaning 256.
int WriteIco(const QIcon& icon, const char* fileName) {
    QList<QByteArray> pictures;
    for (int size : kSizes) {
        QByteArray png;
        QBuffer buffer(&png);
        const QPixmap pixmap = IconPicture(icon, size);
        if (pixmap.isNull() || !buffer.open(QIODevice::WriteOnly) || !pixmap.save(&buffer, "PNG")) {
            std::fprintf(stderr, "tessaloom-icons: cannot make the %d-pixel icon\n", size);
            return 1;
        }
        pictures.append(png);
    }
    QByteArray ico;
    AppendLittleEndian(ico, 0, 2);  // reserved
    AppendLittleEndian(ico, 1, 2);  // an icon, not a cursor
    AppendLittleEndian(ico, static_cast<quint32>(pictures.size()), 2);
    quint32 offset = 6 + 16 * static_cast<quint32>(pictures.size());
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const int size = kSizes[i];
        AppendLittleEndian(ico, size >= 256 ? 0 : static_cast<quint32>(size), 1);
        AppendLittleEndian(ico, size >= 256 ? 0 : static_cast<quint32>(size), 1);
        AppendLittleEndian(ico, 0, 1);   // no palette
        AppendLittleEndian(ico, 0, 1);   // reserved
        AppendLittleEndian(ico, 1, 2);   // colour planes
        AppendLittleEndian(ico, 32, 2);  // bits per pixel
        AppendLittleEndian(ico, static_cast<quint32>(pictures[i].size()), 4);
        AppendLittleEndian(ico, offset, 4);
        offset += static_cast<quint32>(pictures[i].size());
    }
    for (const QByteArray& png : pictures) ico.append(png);
    QFile file(QString::fromLocal8Bit(fileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ico) != ico.size() ||
        !file.flush()) {
        std::fprintf(stderr, "tessaloom-icons: cannot write %s\n", fileName);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool ico = argc == 3 && std::strcmp(argv[1], "--ico") == 0;
    if (argc != 2 && !ico) {
        std::fputs("usage: tessaloom-icons FOLDER\n       tessaloom-icons --ico FILE\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    const QIcon icon = tessaloom::ApplicationIcon();
    return ico ? WriteIco(icon, argv[2]) : WriteFolder(icon, argv[1]);
}
