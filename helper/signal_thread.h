#pragma once

// SIGTERM and SIGINT are received by a thread of their own, never in an asynchronous handler.
// Must run before any other thread starts, so that every thread inherits the blocked mask.
void blockTerminationSignals();

// Waits for SIGTERM or SIGINT, stops the tunnel and ends the process at once with status 0.
void startSignalThread();
