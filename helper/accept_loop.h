#pragma once

#include "peer_access.h"

// Soft limit up to the hard one: each client holds a descriptor, and the engines and server
// modes open more.
void raiseDescriptorLimit();

// Accepts clients for ever, each on a detached thread running handleClient. Beyond
// kMaxClients at once a newcomer is closed unanswered; while descriptors run out, accepting
// pauses and the clients already in keep being served.
[[noreturn]] void acceptClients(int listener, const SocketAccess& access);

inline constexpr int kMaxClients = 64;
