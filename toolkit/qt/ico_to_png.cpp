// Build tool: writes one image of a .ico file as PNG, for desktops that take no .ico icons.
// usage: ico_to_png INPUT.ico SIZE OUTPUT.png
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: ico_to_png INPUT.ico SIZE OUTPUT.png\n");
        return 2;
    }
    const int size = QString::fromLocal8Bit(argv[2]).toInt();
    QImageReader reader(QString::fromLocal8Bit(argv[1]), "ico");
    for (int index = 0; index < reader.imageCount(); ++index) {
        if (!reader.jumpToImage(index))
            break;
        const QImage image = reader.read();
        if (image.width() == size && image.height() == size)
            return image.save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
    }
    std::fprintf(stderr, "ico_to_png: %s has no %dx%d image\n", argv[1], size, size);
    return 1;
}
