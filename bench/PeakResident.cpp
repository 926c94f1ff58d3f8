// Peak resident memory of the running process.
#include "bench/ListPaintWatch.h"

#include <fstream>
#include <string>

namespace tallowick::bench {

long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

} // namespace tallowick::bench
