// Keystroke strings typed through the keys library.
#include "scan/BackendKeystrokeOutput.h"

#include "keys/KeyBackend.h"
#include "keys/KeysError.h"
#include "keys/KeystrokeParser.h"
#ifndef _WIN32
#include "keys/portal/PortalBackend.h"
#endif

BackendKeystrokeOutput::BackendKeystrokeOutput() {
#ifndef _WIN32
    // In a Wayland session without a virtual keyboard the desktop portal types.
    registerPortalBackend();
#endif
}

BackendKeystrokeOutput::BackendKeystrokeOutput(std::unique_ptr<KeyBackend> backend)
    : m_backend(std::move(backend)) {}

BackendKeystrokeOutput::~BackendKeystrokeOutput() = default;

void BackendKeystrokeOutput::send(const QString& keys) {
    try {
        // Parsed before the backend is even asked for, so a bad pattern is reported as
        // such whether or not a display is there.
        const KeyActions actions = KeystrokeParser::parse(keys.toStdU32String());
        if (!m_backend) {
            m_backend = createPlatformBackend();
        }
        m_backend->type(actions);
    } catch (const KeysError& e) {
        throw keystrokeError(QString::fromUtf8(e.what()));
    }
}
