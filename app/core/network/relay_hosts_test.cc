/*
 * Table-driven checks of both migrations, built from the service's own host lists so that a
 * changed host name needs no edit here. Only the port 8443 is written out, which pins the value
 * the code adds.
 */
#include "app/core/network/relay_hosts.h"

#include <gtest/gtest.h>

#include "app/core/network/service_hosts.h"

namespace app {
namespace {

using namespace service_hosts;

const std::string kPrimary(kRelayHosts.front());
const std::string kOtherRelay(kRelayHosts.back());
const std::string kFormer(kFormerPrimaryRelayHosts.front());
const std::string kApi(kApiHost);
const std::string kFormerApi(kFormerApiHost);

// Covers first and last former relay names, which both lead to the primary relay. An explicit port
// survives the renaming, even 443, since a bare address has no scheme to make it a default.
// Incomplete forms such as a trailing colon come back untouched.
TEST(MigrateRelayHost, RenamesFormerHostsAndAddsTheRelayPort) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {kFormer, kPrimary + ":8443"},
      {std::string(kFormerPrimaryRelayHosts.back()), kPrimary + ":8443"},
      {kFormer + ":9000", kPrimary + ":9000"},
      {kFormerApi, kApi + ":8443"},
      {kOtherRelay, kOtherRelay + ":8443"},
      {kOtherRelay + ":443", kOtherRelay + ":443"},
      {"files.example.org", "files.example.org"},
      {"files.example.org:8080", "files.example.org:8080"},
      {kFormer + ":", kFormer + ":"},
      {":8443", ":8443"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(migrateRelayHost(c.in), c.out) << c.in;
}

// Unlike the bare-host case, ":443" under https counts as no port: it turns into 8443 on an "/fs/"
// path and disappears on "/dav" when the host is renamed. User info, query and fragment must
// survive, and text without an authority is returned as given.
TEST(MigrateRelayUrl, RenamesHostsAndAddsThePortToFileServerPaths) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"https://" + kOtherRelay + "/fs/abc/", "https://" + kOtherRelay + ":8443/fs/abc/"},
      {"https://" + kOtherRelay + ":443/fs/abc/", "https://" + kOtherRelay + ":8443/fs/abc/"},
      {"https://" + kOtherRelay + "/webdav/", "https://" + kOtherRelay + "/webdav/"},
      {"https://" + kOtherRelay + ":9443/fs/x", "https://" + kOtherRelay + ":9443/fs/x"},
      {"https://" + kFormer + ":9443/fs/x?t=1", "https://" + kPrimary + ":9443/fs/x?t=1"},
      {"https://" + kFormer + ":443/dav", "https://" + kPrimary + "/dav"},
      {"http://user:pw@" + kFormerApi + "/fs/share#top",
       "http://user:pw@" + kApi + ":8443/fs/share#top"},
      {"https://nas.example.org/fs/x", "https://nas.example.org/fs/x"},
      {"not a url", "not a url"},
      {"/fs/relative", "/fs/relative"},
      {"mailto:someone@example.org", "mailto:someone@example.org"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(migrateRelayUrl(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace app
