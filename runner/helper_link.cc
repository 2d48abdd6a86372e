/*
 * Makes the socket-backed daemon link the one that helperLink() hands out.
 */
#include "runner/helper_link.h"

#include "runner/helper_client/daemon_link.h"

HelperLink& helperLink() { return daemonLink(); }
