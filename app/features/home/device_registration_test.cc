/*
 * Checks registration and renaming against a faked service, by counting the requests it received
 * and reading what was stored. The first group imitates home screens, each with a fresh mark, and
 * restarts the app between them to show what survives in the settings. The second group feeds
 * account replies with different device names and looks for the PATCH that should or should not
 * follow. Requests pile up over a whole test, so the checks compare totals or take the latest one.
 */
#include "app/features/home/device_registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/util/device_name.h"
#include "app/features/home/home_upkeep_fixture.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Return;
using ::testing::SizeIs;

// The line breaks are written as a backslash and an n because the text is pasted into a JSON
// string; the JSON reader turns them into real ones.
constexpr const char* kProfile =
    "[Interface]\\nPrivateKey = gNQtZHHR3UDvJrypNDOt++tEicSK58QKPlXS9DFvQEH=\\n"
    "Address = 10.8.0.9/32\\n[Peer]\\nPublicKey = C7WLwMsus9/1GHHoBYjfVcC3XS0qL4ifrWXE4h8bElk=\\n"
    "Endpoint = wg.example.net:51820\\n";

class DeviceRegistrationTest : public testing::HomeUpkeepFixture {
 protected:
  // What one home screen does: it asks once in its life.
  void homeScreenRegisters() {
    // A new mark stands for a new screen. The second call with the same mark must send nothing,
    // which the callers see in their request counts.
    bool tried = false;
    run(maybeRegisterDevice(ops(), tried));
    EXPECT_TRUE(tried);
    run(maybeRegisterDevice(ops(), tried));
  }
  // The config is pasted in as raw JSON, so callers pass either null or a string with its own
  // quotes.
  void registrationAnswers(int status, const std::string& config) {
    service_.setJsonReply(
        "POST", "/app/devices", status,
        R"({"device_id": 21, "client_id": "c", "ip": "10.8.0.9", "public_key": "pk=",
                              "status": "active", "config": )" +
            config + "}");
  }
  std::vector<test_support::ReceivedRequest> registrations() {
    std::vector<test_support::ReceivedRequest> found;
    for (const auto& r : requests("POST")) {
      if (r.target == "/app/devices") found.push_back(r);
    }
    return found;
  }
};

// One registration has to leave four things behind: the device id, one server, that server's id in
// the managed list and the automatic choice as default.
TEST_F(DeviceRegistrationTest, RegistersOncePerInstallAcrossRestarts) {
  registrationAnswers(200, std::string("\"") + kProfile + "\"");
  const std::string clientId = repo().getOrCreateClientId();
  homeScreenRegisters();
  ASSERT_THAT(registrations(), SizeIs(1));
  const std::string body = registrations()[0].body;
  EXPECT_THAT(body, HasSubstr("\"client_id\":\"" + clientId + "\""));
  EXPECT_THAT(body, HasSubstr("\"device_fingerprint\":\"machine-1\""));
  EXPECT_THAT(body, HasSubstr("\"name\":\"Anna\""));
  EXPECT_THAT(body, HasSubstr("\"platform\":\"linux\""));
  // For the legacy slot alone the field is left out altogether, not sent as false.
  EXPECT_THAT(body, Not(HasSubstr("secondary_account")));

  EXPECT_EQ(repo().getDeviceId(), 21);
  ASSERT_EQ(serverRepo_->getAll().size(), 1u);
  const Server profile = serverRepo_->getAll()[0];
  EXPECT_EQ(profile.name(), "Amsterdam Server");
  EXPECT_EQ(profile.address(), "wg.example.net");
  EXPECT_THAT(repo().getManagedServerIds(), ElementsAre(profile.id()));
  EXPECT_EQ(repo().getDefaultServerId(), "__auto_foreign__");

  // Each restart comes with a fresh screen mark, so only the stored one can hold back a second
  // request.
  for (int start = 0; start < 2; ++start) {
    restart();
    homeScreenRegisters();
  }
  EXPECT_THAT(registrations(), SizeIs(1));
  EXPECT_EQ(serverRepo_->getAll().size(), 1u);
}

// The first answer fails and leaves the stored mark unset, so the screen after the restart sends
// request number two. That answer carries no profile: the device counts as registered, yet no
// server is added and no default is chosen.
TEST_F(DeviceRegistrationTest, FailedRegistrationIsAskedAgainByTheNextScreen) {
  registrationAnswers(503, "null");
  homeScreenRegisters();
  EXPECT_THAT(registrations(), SizeIs(1));
  EXPECT_FALSE(repo().getAmsterdamProvisioned());

  registrationAnswers(200, "null");
  restart();
  homeScreenRegisters();
  EXPECT_THAT(registrations(), SizeIs(2));
  EXPECT_TRUE(repo().getAmsterdamProvisioned());
  EXPECT_EQ(repo().getDeviceId(), 21);
  EXPECT_THAT(serverIds(), IsEmpty());
  EXPECT_EQ(repo().getDefaultServerId(), std::nullopt);
}

// The profile has an interface section with an address but no peer, so parsing it fails. The
// device id is kept and the mark is set all the same, hence one request over two screens.
TEST_F(DeviceRegistrationTest, UnreadableProfileDoesNotRegisterTheDeviceAgain) {
  registrationAnswers(200, R"("[Interface]\nAddress = 10.8.0.9/32\n")");
  homeScreenRegisters();
  restart();
  homeScreenRegisters();
  EXPECT_THAT(registrations(), SizeIs(1));
  EXPECT_EQ(repo().getDeviceId(), 21);
  EXPECT_THAT(serverIds(), IsEmpty());
}

TEST_F(DeviceRegistrationTest, SecondaryMarkFollowsTheSlots) {
  struct Case {
    const char* name;
    bool addSlot;
    bool fromNewSlot;
    bool secondary;
  };
  const std::vector<Case> cases = {
      {"legacy slot alone", false, false, false},
      {"legacy slot beside another", true, false, true},
      {"another slot", true, true, true},
  };
  registrationAnswers(200, "null");
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    restart();
    // Clears the stored mark; without this only the first case would send a registration.
    finish(store().remove("skelvan.provisioning.amsterdam_done.v1"));
    if (tc.addSlot) {
      // The added slot is not active yet. Left so, the legacy slot registers beside it; switched
      // to, the new slot registers itself. Both must be marked as secondary.
      const std::string added = addInactiveSlot();
      if (tc.fromNewSlot) finish(repo().switchActiveSlot(added));
    }
    homeScreenRegisters();
    const std::string body = registrations().back().body;
    EXPECT_THAT(body, HasSubstr("\"client_id\":\"" + repo().getOrCreateClientId() + "\""));
    EXPECT_EQ(body.find("\"secondary_account\":true") != std::string::npos, tc.secondary);
    // Removes every slot but the legacy one, so that the next case does not inherit a second slot.
    for (const auto& slot : slotIds()) {
      if (!repo().isLegacySlot(slot)) finish(repo().removeAccountSlot(slot));
    }
  }
}

class DeviceNameTest : public testing::HomeUpkeepFixture {
 protected:
  // The account path holds the client id, so it is made from the same repository that the code
  // under test reads.
  DeviceNameTest() { accountPath_ = "/app/account/" + repo().getOrCreateClientId(); }
  // The current device stands second in the list. Code that simply took the first entry would
  // rename device 12 instead of 11.
  void currentDeviceIs(const std::string& nameJson) {
    service_.setJsonReply(
        "GET", accountPath_, 200,
        R"({"email": "anna@example.com", "devices": [
                               {"device_id": 12, "name": "desk", "ip": "10.8.0.3", "created_at": "2024-05-02"},
                               {"device_id": 11, "name": )" +
            nameJson + R"(, "ip": "10.8.0.2", "created_at": "2024-05-01", "is_current": true}]})");
  }
  std::vector<test_support::ReceivedRequest> renames() { return requests("PATCH"); }
  std::string accountPath_;
};

// A rename needs both a current name that may be replaced and a user name worth using. The user
// names "localhost" and "" fail the second condition, so a nameless device stays as it is.
TEST_F(DeviceNameTest, AutomaticNameGivesWayToTheSystemUser) {
  struct Case {
    const char* name;
    std::string current;
    std::string userName;
    bool renamed;
  };
  const std::vector<Case> cases = {
      {"automatic name", R"("Orvandel Connect 0f6b")", "Anna", true},
      {"older automatic name", R"("Skelvan 1234")", "Anna", true},
      {"no name", "null", "Anna", true},
      {"name the user gave", R"("laptop")", "Anna", false},
      {"already the user's name", R"(" Anna ")", "Anna", false},
      {"user name localhost", "null", "localhost", false},
      {"no user name", "null", "", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    currentDeviceIs(tc.current);
    EXPECT_CALL(platform_.method(testing::kVpnChannel, "getSystemUserName"), Call)
        .WillRepeatedly(Return(ui::Value(tc.userName)));
    // Drops the account cached by the case before, so that this case's reply is really fetched.
    container_.reset();
    // Requests of earlier cases stay in the list, so each case counts only the difference.
    const auto before = renames().size();
    run(maybeFixLocalDeviceName(ops()));
    ASSERT_EQ(renames().size() - before, tc.renamed ? 1u : 0u);
    if (tc.renamed) {
      EXPECT_EQ(renames().back().target, accountPath_ + "/devices/11");
      EXPECT_EQ(renames().back().body, R"({"name":"Anna"})");
    }
  }
}

// Runs three times: a rename that succeeds, one that the service refuses, and one whose account
// cannot be fetched at all. None of them may throw.
TEST_F(DeviceNameTest, RenameFetchesTheAccountAgainAndFailuresStayQuiet) {
  currentDeviceIs("null");
  service_.setJsonReply(
      "PATCH", accountPath_ + "/devices/11", 200,
      R"({"device_id": 11, "name": "Anna", "ip": "10.8.0.2", "created_at": "2024-05-01"})");
  auto accountFetches = [&] {
    int n = 0;
    for (const auto& r : requests("GET")) n += r.target == accountPath_;
    return n;
  };
  // Fetched once for the check; a rename makes the next reader fetch it again.
  run(maybeFixLocalDeviceName(ops()));
  const int afterRename = accountFetches();
  // Reads the account as the next screen would. A cached value would leave the count where it was,
  // so a higher count proves that the rename dropped it.
  auto fetched = c().read(activeAccountProvider.future());
  ASSERT_TRUE(loop_.runUntil([&] { return fetched.isCompleted(); }));
  EXPECT_GT(accountFetches(), afterRename);

  service_.setJsonReply("PATCH", accountPath_ + "/devices/11", 500, R"({"detail": "x"})");
  container_.reset();
  run(maybeFixLocalDeviceName(ops()));
  service_.setJsonReply("GET", accountPath_, 404, R"({"detail": "gone"})");
  container_.reset();
  run(maybeFixLocalDeviceName(ops()));
  // The successful rename and the one answered with 500 each sent a PATCH. The run with the 404
  // account stopped before that, so the total is two.
  EXPECT_EQ(renames().size(), 2u);
}

}  // namespace
}  // namespace app
