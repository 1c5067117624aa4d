// Scans typed for real: the keystroke string is parsed as a whole, then a key backend
// (the platform's by default: X11/XTest, or SendInput on Windows) types it into the window
// with the keyboard focus. The backend is made once and kept for every later scan.
#pragma once

#include "scan/KeystrokeOutput.h"

#include <memory>

class KeyBackend;

class BackendKeystrokeOutput : public KeystrokeOutput {
public:
    // The platform's backend, made at the first scan. When it cannot be made (no display),
    // that scan fails and the next one tries again.
    BackendKeystrokeOutput();
    // A backend of the caller's choosing (e.g. X11 on a given display).
    explicit BackendKeystrokeOutput(std::unique_ptr<KeyBackend> backend);
    ~BackendKeystrokeOutput() override;

    void send(const QString& keys) override;

    // The backend in use; null until one was made.
    KeyBackend* backend() const { return m_backend.get(); }

private:
    std::unique_ptr<KeyBackend> m_backend;
};
