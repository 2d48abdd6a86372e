// The paged JSON listing of a folder that the browser page reads.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>

#include "app/core/webdav/dav_extensions.h"
#include "app/core/webdav/dav_folder_listing.h"

namespace app::webdav {

namespace {

// Accepts only text that is a decimal integer from start to end. Missing, empty or out-of-range
// text gives the fallback, and so does "12x". Negative numbers pass, so callers have to deal with
// them.
std::int64_t wholeNumber(const std::optional<std::string>& text, std::int64_t fallback) {
  if (!text || text->empty()) return fallback;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // from_chars stops at the first character that does not fit and still reports success, so the
  // end position has to be checked as well.
  if (error != std::errc() || end != text->data() + text->size()) return fallback;
  return value;
}

// Unknown or missing values are not errors: they leave the order at name, ascending.
ListingOrder orderOf(const DavRequest& request) {
  auto sort = request.param("sort");
  ListingOrder order;
  if (sort == "size") order.key = ListingKey::size;
  if (sort == "time") order.key = ListingKey::time;
  order.descending = request.param("dir") == "desc";
  return order;
}

// Joins the segments with a slash at both ends: "a" and "b" give "/a/b/", and no segments give
// "/". The names go in as they are, without the link encoding that an href needs.
std::string listedPath(const std::vector<std::string>& segments) {
  std::string path = "/";
  for (const auto& segment : segments) {
    path += segment;
    path += '/';
  }
  return path;
}

}  // namespace

// The folder is listed and sorted anew for each request, and only then is the page cut out. No
// state is kept between pages, so entries added or removed in between shift what a given offset
// points at.
ui::Task<void> answerListing(DavRequest& request) {
  auto order = orderOf(request);
  // Status is read up front only when the sort key needs it. In name order the stat calls wait
  // until the page is known, so a large folder costs about one call per entry shown.
  auto entries = listFolder(request.path.fsPath, order.key != ListingKey::name,
                            [&](const std::string& path) { return request.inside(path); });
  sortListing(entries, order);

  auto total = static_cast<std::int64_t>(entries.size());
  // Clamping keeps the index within the vector: with 120 entries, offset 250 becomes 120 and gives
  // an empty page, and -5 becomes 0.
  auto start = std::clamp<std::int64_t>(wholeNumber(request.param("offset"), 0), 0, total);
  auto limit = wholeNumber(request.param("limit"), 100);
  // A limit of zero or below means everything from the offset on. With 250 entries, offset 200 and
  // limit 100 the page ends at 250 and holds 50 entries.
  auto end = limit > 0 ? std::min(total, start + limit) : total;

  boost::json::array page;
  // A copy with one spare slot at the end. The loop overwrites that slot with each name, while the
  // request's own segments stay unchanged for the "path" field below.
  auto segments = request.path.segments;
  segments.emplace_back();
  for (auto i = start; i < end; ++i) {
    auto& entry = entries[static_cast<std::size_t>(i)];
    // Returns at once for entries whose status was read while listing, that is, links and
    // everything in a size or time order.
    readStatus(request.path.fsPath, entry);
    segments.back() = entry.name;
    boost::json::object item;
    item["name"] = entry.name;
    item["dir"] = entry.folder;
    // A folder's own size from the file system says nothing about its contents, so 0 is sent.
    item["size"] = entry.folder ? 0 : entry.size;
    // The prefix is left empty because the page script puts its own BASE in front of each href.
    item["href"] = hrefOf("", segments, entry.folder);
    page.push_back(std::move(item));
  }
  boost::json::object body;
  body["path"] = listedPath(request.path.segments);
  body["entries"] = std::move(page);
  body["offset"] = start;
  // Reports how many entries this page really holds, not the limit that was asked for.
  body["limit"] = end - start;
  body["total"] = total;
  auto headers = oneHeader("Content-Type", "application/json; charset=utf-8");
  // The page loads the list again after each upload, rename or delete, and a cached answer would
  // show the old state.
  headers.emplace_back("cache-control", "no-store");
  co_await request.exchange.respond(200, std::move(headers), boost::json::serialize(body));
}

}  // namespace app::webdav
