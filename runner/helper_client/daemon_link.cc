#include "runner/helper_client/daemon_link.h"

HelperLink& daemonLink() {
  // Never destroyed, as the client: detached workers may still use it while the program exits.
  static DaemonLink& link = *new DaemonLink(HelperClient::instance());
  return link;
}
