// A padlock drawn from rows of palette indexes, so the picture stays 16 colours exactly.
#include "ui/ProgramIcon.h"

#include <QPixmap>

#include <array>

namespace tallowick {
namespace {

// The 16 colours of the standard VGA palette.
constexpr std::array<QRgb, 16> kPalette = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};

// One character per pixel: '.' grey background, 'k' black, 'y' yellow, 'o' olive, 'w' white, 'n' navy.
constexpr const char* kRows[32] = {
    "................................", "................................", "...........kkkkkkkkkk...........",
    ".........kkwwwwwwwwwwkk.........", "........kwwkkkkkkkkkkwwk........", ".......kwwk..........kwwk.......",
    ".......kwk............kwk.......", "......kwwk............kwwk......", "......kwk..............kwk......",
    "......kwk..............kwk......", "......kwk..............kwk......", "......kwk..............kwk......",
    "......kwk..............kwk......", "....kkkkkkkkkkkkkkkkkkkkkkkk....", "....kyyyyyyyyyyyyyyyyyyyyyyk....",
    "....kywwwwwwwwwwwwwwwwwwwwok....", "....kywyyyyyyyyyyyyyyyyyyyok....", "....kywyyyyyyyykkyyyyyyyyyok....",
    "....kywyyyyyyykkkkyyyyyyyyok....", "....kywyyyyyyykkkkyyyyyyyyok....", "....kywyyyyyyyykkyyyyyyyyyok....",
    "....kywyyyyyyyykkyyyyyyyyyok....", "....kywyyyyyyyykkyyyyyyyyyok....", "....kywyyyyyyyykkyyyyyyyyyok....",
    "....kywyyyyyyyyyyyyyyyyyyyok....", "....kywyyyyyyyyyyyyyyyyyyyok....", "....kyoooooooooooooooooooook....",
    "....kkkkkkkkkkkkkkkkkkkkkkkk....", "................................", "....nnnnnnnnnnnnnnnnnnnnnnnn....",
    "................................", "................................",
};

// Gives the position in kPalette of the colour a letter stands for, so the numbers must follow
// that table's order: 'y' is 11, 0xFFFFFF00. Anything unlisted, the '.' included, becomes 7, the
// light grey.
int IndexOf(char c) {
    switch (c) {
    case 'k':
        return 0;
    case 'o':
        return 3;
    case 'n':
        return 4;
    case 'y':
        return 11;
    case 'w':
        return 15;
    default:
        return 7;
    }
}

} // namespace

QImage ProgramIconImage() {
    QImage image(32, 32, QImage::Format_Indexed8);
    // The table must be there before the first setPixel, because an indexed image accepts only
    // indexes its table has.
    image.setColorTable(QList<QRgb>(kPalette.begin(), kPalette.end()));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Row first, then column: kRows[2][11] is 'k', so the pixel at x 11, y 2 gets index 0,
            // black. Each row needs its full 32 characters, as the loop does not look for the end
            // of the string.
            image.setPixel(x, y, static_cast<uint>(IndexOf(kRows[y][x])));
        }
    }
    return image;
}

QIcon ProgramIcon() {
    // A QPixmap needs the QGuiApplication to exist; the two functions that return a QImage do not.
    return QIcon(QPixmap::fromImage(ProgramIconImage()));
}

QImage DesktopIconImage() {
    QImage image = ProgramIconImage();
    // Changing one table entry clears every '.' pixel at once, those inside the shackle too. It
    // has to happen before the conversion, since an ARGB32 image has no colour table.
    image.setColor(IndexOf('.'), qRgba(0, 0, 0, 0));
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace tallowick
