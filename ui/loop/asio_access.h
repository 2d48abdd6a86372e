#pragma once

// For the implementation files of ui/ and platform/ only: the io_context behind a Loop.
// Completion handlers that resume core code must run it through Loop::dispatch so that the
// microtasks it queues are drained before the next handler.

#include <boost/asio/io_context.hpp>

#include "ui/loop/loop.h"

namespace ui {

boost::asio::io_context& ioContext(Loop& loop);

}  // namespace ui
