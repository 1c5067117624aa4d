// A stand-in for a desktop's notification area on a test X server: it owns the system tray
// selection, so programs believe a tray is there (docking requests are ignored).
#pragma once

#include <string>

class FakeTrayManager {
public:
    FakeTrayManager() = default;
    ~FakeTrayManager();
    FakeTrayManager(const FakeTrayManager&) = delete;
    FakeTrayManager& operator=(const FakeTrayManager&) = delete;

    // Takes the selection on the display (e.g. ":7"); false with *error when it cannot.
    bool start(const std::string& display, std::string* error);

private:
    void* m_display = nullptr; // Display*, kept out of this header
    unsigned long m_window = 0;
};
