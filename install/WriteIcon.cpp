// Writes the program's window icon as a PNG file for installation.
#include "ui/ProgramIcon.h"

#include <QImage>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tallowick-write-icon FILE.png\n");
        return 2;
    }
    if (!tallowick::ProgramIconImage().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
