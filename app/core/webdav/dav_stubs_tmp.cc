/*
 * Answers with status 501 without looking at the string argument.
 */
#include "app/core/webdav/dav_extensions.h"
namespace app::webdav {


ui::Task<void> answerRemux(DavRequest& r, const std::string&) {
  co_await answerStatus(r.exchange, 501);
}
}  // namespace app::webdav
