// What the tray icon shows about scanning. The numbers are the tray's own: its pictures
// and tips are indexed by them, and the tray's SetStatus entry point takes them raw (0 to
// 2; Disconnected is set only by scanning itself).
#pragma once

#include <algorithm>

enum class TrayStatus : int {
    Scanning = 0, // on, with translation
    Off = 1,
    Wedge = 2,        // on, keyboard wedge mode (scans typed as they are)
    Disconnected = 3, // on, but the scanner's device has gone; waiting for it to come back
};

constexpr int kTrayStatusCount = 4;

// A raw status number, clamped to 0..2.
constexpr TrayStatus trayStatusFromNumber(int number) {
    return static_cast<TrayStatus>(std::clamp(number, static_cast<int>(TrayStatus::Scanning),
                                              static_cast<int>(TrayStatus::Wedge)));
}

constexpr int trayStatusNumber(TrayStatus status) {
    return static_cast<int>(status);
}
