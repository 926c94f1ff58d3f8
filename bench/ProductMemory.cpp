// Peak resident memory of the program with List Users open: the module opened on the given
// user file, the main window shown, an administrator logged in and the real menu handler
// run; prints the peak (KiB) once the list is painted.
#include "bench/BenchSupport.h"
#include "bench/ListPaintWatch.h"
#include "ui/MainForm.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s USER-FILE\n", argv[0]);
        return 2;
    }
    tallowick::bench::OpenedModule opened{std::filesystem::path(argv[1])};
    tallowick::bench::LogIn(opened, tallowick::bench::kAdminID);
    tallowick::MainForm main(opened.module);
    main.show();
    tallowick::bench::ListPaintWatch watch([&] {
        std::printf("%ld\n", tallowick::bench::PeakResidentKiB());
        std::fflush(stdout);
        std::_Exit(opened.windowing.boxes == 0 ? 0 : 1);
    });
    QTimer::singleShot(0, &main, [&] { main.mnu_PW_List_Click(); });
    application.exec();
    std::fprintf(stderr, "the list was never painted\n");
    return 1;
}
