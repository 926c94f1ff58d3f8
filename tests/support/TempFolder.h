// A temporary folder removed with everything in it when the test ends, and the bytes of a file
// in it as they are on disk.
#pragma once

#include <filesystem>
#include <string>

namespace tallowick::testing {

class TempFolder {
public:
    TempFolder();
    // Inside that folder instead of the system's temporary one.
    explicit TempFolder(const std::filesystem::path& parent);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Every byte of the file; empty when it cannot be read.
std::string FileBytes(const std::filesystem::path& file);

} // namespace tallowick::testing
