#include "app/core/webdav/dav_xml.h"

#include <libxml/parser.h>

#include <memory>

namespace app::webdav {

bool wellFormedXml(std::string_view text) {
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
