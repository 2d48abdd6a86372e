/*
 * Runs the service-side providers against the fixture's scripted server, and checks both the
 * values they give and the requests they cause. A test sets a reply, awaits a provider and then
 * inspects the recorded requests. Provider results are kept between reads, so a test that changes
 * a reply invalidates the provider before awaiting it again. The last tests build containers of
 * their own over the fixture's stores.
 */
#include "app/features/providers/providers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/network/billing_api_service.h"
#include "app/core/util/device_name.h"
#include "app/features/fileserver/file_server_providers.h"
#include "app/features/providers/service_side_fixture.h"

namespace app {
namespace {

using ::testing::Return;

using ProvidersTest = testing::ServiceSideFixture;

// Covers the three outcomes of the lookup: none for an empty id or an unknown one, the account for
// a known one, and an exception for a server error.
TEST_F(ProvidersTest, AccountOfASlotIsNoneWithoutIdOrWhenUnknown) {
  EXPECT_FALSE(await(accountProvider("")));
  // The empty id has to be settled locally, without a request.
  EXPECT_TRUE(service_.server().requests().empty());

  auto known = await(accountProvider(test_support::kKnownClientId));
  ASSERT_TRUE(known);
  EXPECT_EQ(known->email, "anna@example.com");
  EXPECT_FALSE(await(accountProvider("7d1c3c38-6a07-4f3e-9c59-5b0e4f0f9d11")));

  service_.setJsonReply("GET", std::string("/app/account/") + test_support::kKnownClientId, 500,
                        R"({"detail":"down"})");
  // Without this the account fetched above would be returned again and the 500 never seen.
  providers().invalidate(accountProvider(test_support::kKnownClientId));
  EXPECT_THROW(await(accountProvider(test_support::kKnownClientId)), BillingApiException);
}

TEST_F(ProvidersTest, UnknownDeviceIsRegisteredOnceWithItsFacts) {
  // Fetched before the device status, so that the body can be checked against the same id.
  std::string clientId = repo().getOrCreateClientId();
  auto device = await(deviceStatusProvider);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->deviceId, 11);
  auto posts = requests("POST");
  // Exactly one registration, and the target is read only once the request is known to exist.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target, "/app/devices");
  EXPECT_THAT(posts[0].body, ::testing::HasSubstr("\"client_id\":\"" + clientId + "\""));
  EXPECT_THAT(posts[0].body, ::testing::HasSubstr("\"device_fingerprint\":\"machine-1\""));
  EXPECT_THAT(posts[0].body,
              ::testing::HasSubstr("\"name\":\"" + pickDeviceName(clientId, "Anna") + "\""));
  // The only slot is a primary one, and then the field is left out of the body instead of being
  // sent as false.
  EXPECT_THAT(posts[0].body, ::testing::Not(::testing::HasSubstr("secondary_account")));
}

TEST_F(ProvidersTest, SecondSlotRegistersAsSecondary) {
  // A second slot is enough to make the active one register as secondary, although it is still the
  // same slot.
  addInactiveSlot();
  await(deviceStatusProvider);
  auto posts = requests("POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_THAT(posts[0].body, ::testing::HasSubstr("\"secondary_account\":true"));
}

TEST_F(ProvidersTest, OtherDeviceStatusFailuresGiveNoneAndNoRegistration) {
  // An unreadable reply is a failure but not a 404, so it must not lead to a registration.
  service_.server().setBehaviour(test_support::PeerBehaviour::garbage);
  EXPECT_FALSE(await(deviceStatusProvider));
  EXPECT_TRUE(requests("POST").empty());
}

TEST_F(ProvidersTest, SystemMessageFailureIsAnInactiveEmptyMessage) {
  // Shows first that the normal reply is active, so that the inactive message below can only come
  // from the failure.
  EXPECT_TRUE(await(systemMessageProvider).active);
  service_.setJsonReply("GET", "/app/system-message", 503, "{}");
  providers().invalidate(systemMessageProvider);
  auto message = await(systemMessageProvider);
  EXPECT_FALSE(message.active);
  EXPECT_EQ(message.text, "");
}

TEST_F(ProvidersTest, UnsuppliedStoreSaysWhereToOverride) {
  // A try block instead of EXPECT_THROW, because the text of the error is checked too. FAIL()
  // covers the case where nothing is thrown.
  try {
    providers().read(sharedPreferencesProvider);
    FAIL() << "expected an error";
  } catch (const UnimplementedProviderError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("overridden where the container is set up"));
  }
}

// The shared pointers are made with an empty owner, so they refer to the fixture's objects without
// ever deleting them. The container must therefore not outlive the fixture.
TEST_F(ProvidersTest, RepositoriesAreBuiltOverTheSuppliedStores) {
  std::string clientId = repo().getOrCreateClientId();
  ui::ProviderContainer container(std::vector<ui::Override>{
      sharedPreferencesProvider.overrideWithValue(
          std::shared_ptr<platform::SettingsStore>(std::shared_ptr<void>(), &store())),
      secretStoreProvider.overrideWithValue(
          std::shared_ptr<platform::SecretStore>(std::shared_ptr<void>(), &secrets_))});
  // Getting the same id back shows that the new repository reads the store that the fixture's
  // repository wrote to.
  EXPECT_EQ(container.read(routingRepositoryProvider)->getOrCreateClientId(), clientId);
  EXPECT_TRUE(container.read(serverRepositoryProvider)->getAll().empty());
}

// The program's tray hears of every slot's file server, each slot's own values live in the list.
TEST_F(ProvidersTest, EachSlotsFileServerTellsTheTrayOfItsSyncState) {
  // These calls may come any number of times, including none. The test judges them by the record
  // instead.
  EXPECT_CALL(platform_.method(testing::kVpnChannel, "setTraySlots"), Call)
      .WillRepeatedly(Return(ui::Value()));
  EXPECT_CALL(platform_.method(testing::kVpnChannel, "setFolderTray"), Call)
      .WillRepeatedly(Return(ui::Value()));
  const std::string active = repo().getOrCreateClientId();
  const std::string other = addInactiveSlot();
  // Supplies the fixture's repository and method channel, so that the tray calls made through this
  // container land in the same record.
  ui::ProviderContainer container(std::vector<ui::Override>{
      sharedPreferencesProvider.overrideWithValue(
          std::shared_ptr<platform::SettingsStore>(std::shared_ptr<void>(), &store())),
      routingRepositoryProvider.overrideWithValue(
          std::shared_ptr<RoutingRepository>(std::shared_ptr<void>(), &repo())),
      fileServerTrayChannelProvider.overrideWithValue(
          std::shared_ptr<const ui::MethodChannel>(std::shared_ptr<void>(), &methods_))});
  // Looks only at the latest message, which has to give the current state by itself. No value
  // means that the slot was not mentioned, which stays distinct from a flag sent as false.
  auto syncFlagSent = [&](const std::string& slot) -> std::optional<bool> {
    auto sent = callsOf("setTraySlots");
    if (sent.empty()) return std::nullopt;
    for (const auto& entry : sent.back().args.find("slots")->asList()) {
      if (entry.find("clientId")->asString() == slot) return entry.find("syncEnabled")->asBool();
    }
    return std::nullopt;
  };

  run(container.read(fileServerControllerProvider(other))->setSyncEnabled(false));
  // The condition never becomes true, so the loop runs for the whole 50 milliseconds and pending
  // tray messages can go out.
  loop_.runUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(syncFlagSent(other), false);
  EXPECT_TRUE(callsOf("setFolderTray").empty()) << "only the active slot has the indicator";

  // Off and then on again, so that a message left over from the first change would give the wrong
  // flag.
  run(container.read(fileServerControllerProvider(active))->setSyncEnabled(false));
  run(container.read(fileServerControllerProvider(active))->setSyncEnabled(true));
  loop_.runUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(syncFlagSent(active), true);
  // The other slot keeps its own value: switching the active slot back on must not change it in
  // the list.
  EXPECT_EQ(syncFlagSent(other), false);
  // Guards the back() below, which must not be called on an empty list.
  ASSERT_FALSE(callsOf("setFolderTray").empty());
  EXPECT_EQ(*callsOf("setFolderTray").back().args.find("syncEnabled"), ui::Value(true));
}

}  // namespace
}  // namespace app
