#include "app/core/webdav/dav_xml.h"

#include <libxml/parser.h>

#include <memory>

namespace app::webdav {

namespace {

// Counts the attributes of every tag before libxml2 sees them: each one has its "=" outside
// quotes. Comments, CDATA and processing instructions are passed over whole, so that a quote
// in them cannot hide a tag's attributes; a document type declaration is refused.
bool withinAttributeCap(std::string_view text) {
  std::size_t at = 0;
  auto skipTo = [&](std::string_view end) {
    auto found = text.find(end, at);
    at = found == std::string_view::npos ? text.size() : found + end.size();
  };
  while ((at = text.find('<', at)) != std::string_view::npos) {
    auto rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      skipTo("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skipTo("]]>");
    } else if (rest.starts_with("<?")) {
      skipTo("?>");
    } else if (rest.starts_with("<!")) {
      return false;
    } else {
      int attributes = 0;
      char quote = 0;
      for (++at; at < text.size(); ++at) {
        char c = text[at];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          if (++attributes > kAttributesPerElement) return false;
        } else if (c == '>') {
          break;
        }
      }
    }
  }
  return true;
}

}  // namespace

bool wellFormedXml(std::string_view text) {
  if (!withinAttributeCap(text)) return false;
  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> parser(xmlNewParserCtxt(),
                                                                      &xmlFreeParserCtxt);
  if (!parser) return false;
  xmlDocPtr document =
      xmlCtxtReadMemory(parser.get(), text.data(), static_cast<int>(text.size()), "request.xml",
                        nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // A namespace fault (a prefix bound to the empty name) leaves a document but no namespaces.
  bool good = document && parser->wellFormed && parser->nsWellFormed;
  if (document) xmlFreeDoc(document);
  return good;
}

}  // namespace app::webdav
