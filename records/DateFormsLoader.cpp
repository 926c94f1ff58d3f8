// Loading the module of regional date-time forms from beside the program.
#include "records/DateFormsModule.h"

#include <dlfcn.h>
#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tallowick {
namespace {

[[noreturn]] void Missing(const std::string& what) {
    std::fprintf(stderr, "%s: the installation is incomplete: %s\n", program_invocation_short_name, what.c_str());
    std::exit(kDateFormsMissing);
}

ReadDateForms Load() {
    // The program's own folder, never a path from the environment: the module runs as this
    // process's user.
    std::error_code failed;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) {
        Missing("/proc/self/exe does not read: " + failed.message());
    }
    const std::string module = (program.parent_path() / kDateFormsModuleFile).string();
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        Missing(std::string(::dlerror()));
    }
    void* entry = ::dlsym(handle, kDateFormsEntry);
    if (entry == nullptr) {
        Missing(module + " has no " + kDateFormsEntry);
    }
    return reinterpret_cast<ReadDateForms>(entry);
}

} // namespace

ReadDateForms LoadedDateForms() {
    static const ReadDateForms reader = Load();
    return reader;
}

} // namespace tallowick
