// The sandbox's pictures open in an image library: every picture of its catalogue decodes,
// and the broken answers it can give do not.
#include <QImage>
#include <QTest>

#include "catalog.h"
#include "pictures.h"

using namespace tessaloom;

namespace {

// Counts only as decoded when the image library loads the bytes and the result is exactly 16 by
// 16, so a picture of any other size fails too.
bool Decodes(const std::string& bytes) {
    QImage image;
    return image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                              static_cast<int>(bytes.size())) &&
           image.width() == 16 && image.height() == 16;
}

std::string PathOf(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? url : url.substr(slash);
}

}  // namespace

class SandboxPicturesTest : public QObject {
    Q_OBJECT

private slots:
    void everyFormatDecodes() {
        // The seeds include 0 and the largest unsigned value.
        for (unsigned seed : {0u, 1u, 0xFFFFFFFFu, 0x12345678u}) {
            QVERIFY(Decodes(sandbox::JpegPicture(seed)));
            QVERIFY(Decodes(sandbox::PngPicture(seed)));
            QVERIFY(Decodes(sandbox::GifPicture(seed)));
        }
        QVERIFY(Decodes(sandbox::PictureBytes("/pic/a.bmp")));
        QVERIFY(!Decodes(sandbox::PictureBytes("/pic/a.dat")));
        const std::string jpeg = sandbox::PictureBytes("/pic/a.jpg");
        // The first third of a JPEG must fail, so cut-off answers are not taken as pictures.
        QVERIFY(!Decodes(jpeg.substr(0, jpeg.size() / 3)));
    }

    void everyCataloguePictureDecodes() {
        const sandbox::Catalog catalog = sandbox::Catalog::Generate(5, 60, "http://127.0.0.1:8800");
        int pictures = 0;
        for (const auto& item : catalog.Items()) {
            for (const auto* list : {&item.itemImgs, &item.propImgs}) {
                for (const auto& picture : *list) {
                    const std::string path = PathOf(picture.url);
                    // Pictures the sandbox treats as missing are skipped and left out of the
                    // count.
                    if (sandbox::IsMissingPicture(path)) continue;
                    QVERIFY2(Decodes(sandbox::PictureBytes(path)), path.c_str());
                    ++pictures;
                }
            }
        }
        // Keeps the test from passing when the loops decode few or no pictures.
        QVERIFY(pictures > 60);
    }
};

QObject* MakeSandboxPicturesTest() { return new SandboxPicturesTest; }

#include "sandbox_pictures_test.moc"
