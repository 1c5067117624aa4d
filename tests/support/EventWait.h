// Waiting in tests without fixed sleeps: run the event loop until something holds, or for
// a while to see that something does not happen.
#pragma once

#include <functional>

// Runs the event loop until the condition holds or the time is up; false on time-out.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the event loop for a while (to see that something does NOT happen).
void runEvents(int ms);
