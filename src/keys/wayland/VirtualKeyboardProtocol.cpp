// The interface tables of the virtual keyboard protocol, as wayland-scanner generates them
// from wayland/protocol/, compiled as C++ so the project's warning flags fit.
#include "virtual-keyboard-unstable-v1-client-protocol.h"

// The generated tables ask for hidden visibility, which the header's earlier declarations
// already settled.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
#include "virtual-keyboard-unstable-v1-protocol.c"
}
#pragma GCC diagnostic pop
