// Loads what the first text on screen waits for on a second thread, while the main thread
// does work that needs no fonts: the font configuration while Qt connects to the window
// system, then Qt's list of fonts while the settings are read and the user file is opened.
#pragma once

#include <thread>

namespace tallowick {

// Before the QApplication: reads the system's font configuration and font caches.
class FontConfigurationPreload {
public:
    FontConfigurationPreload();
    ~FontConfigurationPreload();
    FontConfigurationPreload(const FontConfigurationPreload&) = delete;
    FontConfigurationPreload& operator=(const FontConfigurationPreload&) = delete;

private:
    std::thread loading_;
};

// After the QApplication, and gone before it: fills Qt's font database, whose functions may
// be called from any thread.
class FontListPreload {
public:
    FontListPreload();
    ~FontListPreload();
    FontListPreload(const FontListPreload&) = delete;
    FontListPreload& operator=(const FontListPreload&) = delete;

private:
    std::thread loading_;
};

} // namespace tallowick
