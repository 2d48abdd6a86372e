#include "app/core/webdav/dav_xml.h"

#include <libxml/parser.h>

namespace app::webdav {

bool wellFormedXml(std::string_view text) {
  xmlDocPtr document =
      xmlReadMemory(text.data(), static_cast<int>(text.size()), "request.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!document) return false;
  xmlFreeDoc(document);
  return true;
}

}  // namespace app::webdav
