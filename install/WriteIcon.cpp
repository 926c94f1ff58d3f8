// Writes the program's window icon for the desktop's hicolor theme: PNG files of the theme's
// sizes and a scalable SVG drawn pixel for pixel, all with a transparent background.
#include "ui/ProgramIcon.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>

namespace {

constexpr int kSizes[] = {16, 32, 48, 64, 128, 256};

// The picture at a theme size: whole multiples keep its pixels square and sharp; the others
// are scaled down from the largest so that no row of the padlock is dropped.
QImage AtSize(const QImage& picture, int size) {
    if (size % picture.width() == 0) {
        return picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    const int large = picture.width() * (size / picture.width() + 1) * 2;
    return picture.scaled(large, large, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// One rectangle for each run of equal pixels in a row; transparent pixels are left out.
QByteArray Svg(const QImage& picture) {
    QByteArray svg = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<!-- The Tallowick window icon, one rectangle per run of pixels. -->\n");
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" "
                          "shape-rendering=\"crispEdges\">\n")
               .arg(picture.width())
               .arg(picture.height())
               .toUtf8();
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width();) {
            const QRgb colour = picture.pixel(x, y);
            int end = x + 1;
            while (end < picture.width() && picture.pixel(end, y) == colour) {
                ++end;
            }
            if (qAlpha(colour) != 0) {
                svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"1\" fill=\"#%4\"/>\n")
                           .arg(x)
                           .arg(y)
                           .arg(end - x)
                           .arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                           .toUtf8();
            }
            x = end;
        }
    }
    return svg + "</svg>\n";
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tallowick-write-icon FOLDER\n");
        return 2;
    }
    const QString theme = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor");
    const QImage picture = tallowick::DesktopIconImage();
    for (const int size : kSizes) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(theme).arg(size);
        if (!QDir().mkpath(folder) || !AtSize(picture, size).save(folder + QStringLiteral("/tallowick.png"), "PNG")) {
            std::fprintf(stderr, "cannot write the %dx%d icon in %s\n", size, size, qPrintable(folder));
            return 1;
        }
    }
    const QString scalable = theme + QStringLiteral("/scalable/apps");
    if (!QDir().mkpath(scalable) || !Write(scalable + QStringLiteral("/tallowick.svg"), Svg(picture))) {
        std::fprintf(stderr, "cannot write the scalable icon in %s\n", qPrintable(scalable));
        return 1;
    }
    return 0;
}
