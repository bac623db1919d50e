/*
 * Decodes the images of an .ico file one after another and gathers them in one QIcon.
 */
#include "toolkit/qt/icon_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

QIcon IconFromIcoData(const unsigned char* data, size_t size) {
    // fromRawData() does not copy, so the bytes must stay valid during this call; the pixmaps hold
    // their own pixels afterwards.
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    for (int index = 0; index < reader.imageCount(); ++index) {
        if (!reader.jumpToImage(index))
            break;
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
