#pragma once

// The server the end-to-end cores connect to; the engine stand-ins never reach it.

#include "app/core/models/server.h"

namespace e2e {

inline app::Server testServer() {
  return app::VlessServer{.id = "e2e-nl",
                          .name = "E2E",
                          .address = "nl.e2e.example",
                          .port = 443,
                          .uuid = "0b7f3c9e-5a41-4d2b-9c1e-7d3f2a6b8e10",
                          .security = "tls",
                          .sni = "nl.e2e.example"};
}

}  // namespace e2e
