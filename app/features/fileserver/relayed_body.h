#pragma once

// The body of a request that arrives in pieces from elsewhere (a relay, a peer), handed on to
// the local server as the pieces come.

#include <cstddef>
#include <utility>

#include "platform/http/http_stream.h"
#include "ui/loop/future.h"

namespace app {

// Writes the request's queued pieces to the local exchange, waiting on its waiter for more,
// until the body has ended (true) or the request is dropped (false). `taken` hears the size of
// each piece handed on.
template <class Request, class Taken>
ui::Task<bool> streamRelayedBody(Request& request, platform::http::HttpStreamExchange& local,
                                 Taken taken) {
  for (;;) {
    if (request.dropped) co_return false;
    if (request.pieces.empty()) {
      if (request.ended) co_return true;
      request.waiter.emplace();
      co_await request.waiter->future();
      continue;
    }
    auto piece = std::move(request.pieces.front());
    request.pieces.pop_front();
    taken(piece.size());
    co_await local.writeBody(std::move(piece));
  }
}

}  // namespace app
