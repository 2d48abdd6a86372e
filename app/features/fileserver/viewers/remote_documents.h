#pragma once

// The remote text and HTML pages' loaders. They read no more of a body than they show, one
// byte more to know it was cut, and close the exchange there: a large remote file never
// fills memory.

#include <map>
#include <memory>
#include <string>

#include "platform/http/http_client.h"
#include "ui/loop/task.h"

namespace app {

// The text of a text page: the first megabyte with its note when cut, or the fixed Russian
// message of a bad status or any other failure.
ui::Task<std::string> loadRemoteText(std::shared_ptr<platform::http::HttpClient> client,
                                     std::string url, std::map<std::string, std::string> headers);

// The first 5 MiB of a document as text, MHT archives by name turned into their page. Throws
// std::runtime_error "HTTP <status>" for a status outside 200 to 299, and the transport's own
// errors.
ui::Task<std::string> loadRemoteHtmlDoc(std::shared_ptr<platform::http::HttpClient> client,
                                        std::string url, std::map<std::string, std::string> headers,
                                        std::string name);

}  // namespace app
