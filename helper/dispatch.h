#pragma once

#include <string>

// The body of a connection's thread: frames in, one reply per request, events pushed, until
// the connection closes.
void handleClient(int fd);

// One request's reply payload; fd identifies the connection for the controlling role.
std::string dispatch(const std::string& payload, int fd);
