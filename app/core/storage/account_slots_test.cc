/*
 * Exercises the account slots of a repository that keeps its lists and flags in a settings store
 * and its credentials in a separate secret store. Tests act through the repository or write raw
 * keys, wait for each write with finish, and then compare the repository's answers with the stored
 * keys. A reopen in between shows what a new instance still finds. The expectations rest on one
 * naming rule: the legacy slot uses bare key names, while another slot's names end in "::a::" plus
 * its id.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "app/core/storage/repository_fixture.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class AccountSlotsTest : public testing::RepositoryFixture {};

TEST_F(AccountSlotsTest, FreshStoreHasOneActiveLegacySlotThatSurvivesAReopen) {
  auto slots = repo().listAccountSlots();
  ASSERT_EQ(slots.size(), 1u);
  const auto id = slots[0].clientId;
  // The pattern is a version 4 UUID in lower-case hex: the third group starts with 4, and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(slots[0], (AccountSlot{id, "", ""}));
  EXPECT_EQ(repo().getOrCreateClientId(), id);
  EXPECT_TRUE(repo().isLegacySlot(id));
  // The one id sits under three keys with different roles. The legacy and active ids part ways
  // only once a second slot exists and becomes active.
  EXPECT_EQ(store().getString("skelvan.accounts.legacy_client_id.v1"), id);
  EXPECT_EQ(store().getString("skelvan.provisioning.client_id.v1"), id);
  EXPECT_EQ(store().getString("skelvan.accounts.active.v1"), id);

  finish(store().setString("unrelated", "x"));  // waits for the writes made before it
  reopen();
  EXPECT_THAT(slotIds(), ElementsAre(id));
  EXPECT_EQ(repo().getOrCreateClientId(), id);
}

TEST_F(AccountSlotsTest, LegacySlotTakesOverAnInstallFromBeforeSlots) {
  // Only the unscoped id and e-mail are written here, with no slot list, so the reopened
  // repository has to build its first slot from them.
  finish(store().setString("skelvan.provisioning.client_id.v1", "old-install-id"));
  finish(store().setString("skelvan.billing.account_email.v1", "me@example.com"));
  reopen();
  // The old id is adopted as it stands, although it doesn't have the UUID shape that a new id
  // gets.
  EXPECT_THAT(repo().listAccountSlots(),
              ElementsAre(AccountSlot{"old-install-id", "me@example.com", ""}));
  EXPECT_EQ(store().getString("skelvan.accounts.legacy_client_id.v1"), "old-install-id");
  EXPECT_EQ(repo().getOrCreateClientId(), "old-install-id");
}

TEST_F(AccountSlotsTest, KeysAreScopedForEverySlotButTheLegacyOne) {
  const auto legacy = repo().getOrCreateClientId();
  // Adding a slot also makes it active, which is why accountScopedKey below answers for the new
  // slot without a switch.
  const auto other = finish(repo().addAccountSlot());
  EXPECT_EQ(repo().scopedKeyFor("fs_root", legacy), "fs_root");
  EXPECT_EQ(repo().scopedKeyFor("fs_root", other), "fs_root::a::" + other);
  EXPECT_EQ(repo().accountScopedKey("fs_root"), "fs_root::a::" + other);
  finish(repo().switchActiveSlot(legacy));
  EXPECT_EQ(repo().accountScopedKey("fs_root"), "fs_root");
}

TEST_F(AccountSlotsTest, SettingsOfEverySlotSurviveAReopen) {
  const auto legacy = repo().getOrCreateClientId();
  const auto other = finish(repo().addAccountSlot());
  finish(repo().setDeviceId(42));
  // No slot is named, so the e-mail goes to the active slot, the one just added. It must appear
  // both in getAccountEmail and in the list entry at index 1.
  finish(repo().setAccountEmail("b@example.com"));
  finish(repo().setKillSwitch(true));
  finish(repo().setNotesButtonForSlot(legacy, true));
  reopen();
  EXPECT_THAT(slotIds(), ElementsAre(legacy, other));
  EXPECT_EQ(repo().getOrCreateClientId(), other);
  EXPECT_EQ(repo().getDeviceId(), 42);
  EXPECT_EQ(repo().getAccountEmail(), "b@example.com");
  EXPECT_EQ(repo().listAccountSlots()[1].email, "b@example.com");
  EXPECT_TRUE(repo().getKillSwitch());
  EXPECT_TRUE(repo().getNotesButtonForSlot(legacy));
  // getNotesButton asks the active slot. The flag was set on the legacy slot, so it must not show
  // here.
  EXPECT_FALSE(repo().getNotesButton());
}

TEST_F(AccountSlotsTest, RemovingASlotDeletesExactlyItsScopedKeysAndCredentials) {
  const auto legacy = repo().getOrCreateClientId();
  const auto gone = addInactiveSlot();
  const auto kept = addInactiveSlot();
  // The slot is made active so that the tokens land under its scoped names, and so that its
  // removal also has to choose a new active slot.
  finish(repo().switchActiveSlot(gone));
  finish(repo().setTokens("access", "refresh"));
  finish(repo().setVpnOwnerSlot(gone));
  // Keys that must go are mixed with near misses. Only a name that ends in exactly "::a::" plus
  // the removed id belongs to that slot; the bare key, the other slot's key, a name that goes on
  // after the id and one with a longer id all have to stay.
  for (const auto& key : {std::string("fs_root"), "fs_root::a::" + gone, "fs_root::a::" + kept,
                          "skelvan.app.voice_button.v1::a::" + gone,
                          "fs_root::a::" + gone + "::a::x", "fs_root::a::" + gone + "-longer"}) {
    finish(store().setString(key, "v"));
  }
  // Counted before the removal and checked against 2, the access and the refresh token. Without
  // that, an empty secret store afterwards would prove nothing.
  const auto secretsBefore = secrets_.entries.size();

  finish(repo().removeAccountSlot(gone));

  EXPECT_THAT(slotIds(), ElementsAre(legacy, kept));
  // With the active slot gone, the legacy slot takes over, and the VPN ownership is cleared rather
  // than left pointing at a missing id.
  EXPECT_EQ(repo().getOrCreateClientId(), legacy);
  EXPECT_EQ(repo().getVpnOwnerSlot(), std::nullopt);
  for (const auto& key : store().keys()) EXPECT_FALSE(key.ends_with("::a::" + gone)) << key;
  EXPECT_TRUE(store().containsKey("fs_root"));
  EXPECT_TRUE(store().containsKey("fs_root::a::" + kept));
  EXPECT_TRUE(store().containsKey("fs_root::a::" + gone + "::a::x"));
  EXPECT_TRUE(store().containsKey("fs_root::a::" + gone + "-longer"));
  EXPECT_EQ(secretsBefore, 2u);
  EXPECT_THAT(secrets_.entries, IsEmpty());
}

TEST_F(AccountSlotsTest, TheLegacySlotAndTheOnlySlotAreNeverRemoved) {
  const auto legacy = repo().getOrCreateClientId();
  // At this point the slot is both the legacy one and the only one; the second half of the test
  // separates the two rules.
  finish(repo().removeAccountSlot(legacy));
  EXPECT_THAT(slotIds(), ElementsAre(legacy));

  // A list that holds one slot, not the legacy one.
  const auto only = finish(repo().addAccountSlot());
  // The list is written directly because the repository refuses to remove the legacy slot. The
  // slot that stays is already active, since addAccountSlot switched to it.
  finish(store().setString("skelvan.accounts.list.v1", AccountSlot::encodeList({{only, "", ""}})));
  finish(repo().removeAccountSlot(only));
  EXPECT_THAT(slotIds(), ElementsAre(only));
  EXPECT_EQ(repo().getOrCreateClientId(), only);
}

TEST_F(AccountSlotsTest, UnknownIdsAreIgnoredAndPortsFollowTheListOrder) {
  const auto legacy = repo().getOrCreateClientId();
  const auto second = addInactiveSlot();
  const auto third = addInactiveSlot();
  // An id that isn't in the list leaves the active slot as it was.
  finish(repo().switchActiveSlot("no-such-slot"));
  EXPECT_EQ(repo().getOrCreateClientId(), legacy);
  EXPECT_EQ(repo().accountCount(), 3);
  // The port is 8080 plus the slot's index in the list, so the third slot gets 8080 + 2 = 8082. An
  // unknown id gets 8080, the same as the first slot.
  EXPECT_EQ(repo().defaultPortForSlot(legacy), 8080);
  EXPECT_EQ(repo().defaultPortForSlot(second), 8081);
  EXPECT_EQ(repo().defaultPortForSlot(third), 8082);
  EXPECT_EQ(repo().defaultPortForSlot("no-such-slot"), 8080);
}

TEST_F(AccountSlotsTest, SlotEmailsStayUniqueIgnoringCaseAndBlanks) {
  const auto legacy = repo().getOrCreateClientId();
  const auto other = addInactiveSlot();
  finish(repo().updateSlotMeta(legacy, "Me@Example.com"));
  // Without the blanks and the case differences this equals the legacy slot's e-mail, so the
  // update is refused and the entry stays empty.
  finish(repo().updateSlotMeta(other, "  me@example.COM "));
  EXPECT_EQ(repo().listAccountSlots()[1].email, "");
  finish(repo().updateSlotMeta(other, " other@example.com"));
  // Blanks are ignored only when e-mails are compared; an accepted e-mail is stored exactly as it
  // was given.
  EXPECT_EQ(repo().listAccountSlots()[1].email, " other@example.com");
  finish(repo().updateSlotMeta(other, ""));
  EXPECT_EQ(repo().listAccountSlots()[1].email, "");

  // The per-slot e-mail is stored even when the slot list refuses it.
  finish(repo().switchActiveSlot(other));
  finish(repo().setAccountEmail("ME@example.com"));
  EXPECT_EQ(repo().getAccountEmail(), "ME@example.com");
  EXPECT_EQ(repo().listAccountSlots()[1].email, "");
  finish(repo().setAccountEmail(std::nullopt));
  EXPECT_EQ(repo().getAccountEmail(), std::nullopt);
}

TEST_F(AccountSlotsTest, DedupeKeepsTheRightSlot) {
  // One starting list and the state expected after dedupeSlots. All slot numbers are indices into
  // the starting list, not into what is left of it.
  struct Case {
    const char* name;
    // Per slot: e-mail and file-server root; slot 0 is the legacy one.
    std::vector<std::pair<std::string, std::string>> slots;
    int active;
    std::vector<int> survivors;
    // In "rooted wins wherever it is" this is 2, although that slot is only second in the
    // shortened list.
    int activeAfter;
    // The value dedupeSlots returns. It reports removals only: in the last case the active slot
    // moves from 2 to 1, yet the result is false because no slot went away.
    bool removed;
  };
  const Case cases[] = {
      {"legacy wins without roots",
       {{"x@y.z", ""}, {"X@y.z ", ""}, {"x@y.z", ""}},
       1,
       {0},
       0,
       true},
      {"else the first", {{"a@y.z", ""}, {"x@y.z", ""}, {"x@y.z", ""}}, 2, {0, 1}, 0, true},
      {"rooted wins wherever it is",
       {{"x@y.z", ""}, {"x@y.z", ""}, {"x@y.z", "/r"}},
       0,
       {0, 2},
       2,
       true},
      {"two roots stay apart", {{"x@y.z", "/a"}, {"x@y.z", "/b"}}, 0, {0, 1}, 0, false},
      {"shared root stays", {{"x@y.z", "/a"}, {"x@y.z", "/a"}, {"x@y.z", ""}}, 1, {0, 1}, 0, true},
      {"only the active slot moves",
       {{"", ""}, {"x@y.z", "/a"}, {"x@y.z", "/a"}},
       2,
       {0, 1, 2},
       1,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a store without the slots and folders of the case before, so the settings
    // are deleted before the repository is opened again.
    std::filesystem::remove(dir() / "settings.json");
    reopen();
    // The legacy id comes first and the others are appended in the order they are added, so an
    // index in the case table is also an index into ids.
    std::vector<std::string> ids{repo().getOrCreateClientId()};
    while (ids.size() < c.slots.size()) ids.push_back(addInactiveSlot());
    // updateSlotMeta refuses duplicates, so the list is written as an older version left it.
    std::vector<AccountSlot> slots;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      slots.push_back({ids[i], c.slots[i].first, ""});
      if (!c.slots[i].second.empty()) {
        // scopedKeyFor gives the bare "fs_root" for slot 0 and the suffixed name for the others,
        // so each root lands where its slot will look for it.
        finish(store().setString(repo().scopedKeyFor("fs_root", ids[i]), c.slots[i].second));
      }
    }
    finish(store().setString("skelvan.accounts.list.v1", AccountSlot::encodeList(slots)));
    finish(repo().switchActiveSlot(ids[c.active]));

    EXPECT_EQ(finish(repo().dedupeSlots()), c.removed);
    std::vector<std::string> expected;
    for (int i : c.survivors) expected.push_back(ids[i]);
    EXPECT_EQ(slotIds(), expected);
    EXPECT_EQ(repo().getOrCreateClientId(), ids[c.activeAfter]);
  }
}

TEST_F(AccountSlotsTest, SwitchingToAnExistingSignInDropsAnEmptyActiveSlot) {
  const auto legacy = repo().getOrCreateClientId();
  finish(repo().setAccountEmail("me@example.com"));
  // The new slot becomes active and has neither an e-mail nor a folder, which is what allows it to
  // be dropped later.
  const auto fresh = finish(repo().addAccountSlot());

  // A blank or unknown e-mail finds no slot, and then nothing changes: even the empty active slot
  // stays in the list.
  EXPECT_EQ(finish(repo().switchToExistingAccountSlot("  ")), std::nullopt);
  EXPECT_EQ(finish(repo().switchToExistingAccountSlot("nobody@example.com")), std::nullopt);
  EXPECT_THAT(slotIds(), ElementsAre(legacy, fresh));

  // The match ignores case and outer blanks, and the result is the id of the slot that is now
  // active.
  EXPECT_EQ(finish(repo().switchToExistingAccountSlot(" ME@example.com")), legacy);
  EXPECT_THAT(slotIds(), ElementsAre(legacy));
  EXPECT_EQ(repo().getOrCreateClientId(), legacy);
}

TEST_F(AccountSlotsTest, SwitchingKeepsAnActiveSlotThatHasAFolder) {
  const auto legacy = repo().getOrCreateClientId();
  finish(repo().setAccountEmail("me@example.com"));
  const auto rooted = finish(repo().addAccountSlot());
  // The folder is the one thing that sets this slot apart from the empty one in the test above,
  // and it is enough to keep the slot.
  finish(store().setString("fs_root::a::" + rooted, "/home/me/share"));
  EXPECT_EQ(finish(repo().switchToExistingAccountSlot("me@example.com")), legacy);
  EXPECT_THAT(slotIds(), ElementsAre(legacy, rooted));
}

TEST_F(AccountSlotsTest, AnUnreadableSlotListIsNeverOverwritten) {
  const auto legacy = repo().getOrCreateClientId();
  // Three ways to be unreadable: text that isn't JSON, an object where an array is expected, and
  // an entry whose id is a number instead of a string.
  for (const char* text : {"{not json", R"({"client_id":"x"})", R"([{"client_id":5}])"}) {
    SCOPED_TRACE(text);
    finish(store().setString("skelvan.accounts.list.v1", text));
    // An unreadable list counts as no slots, but the active id has a key of its own and is still
    // known.
    EXPECT_EQ(repo().accountCount(), 0);
    EXPECT_EQ(repo().getOrCreateClientId(), legacy);
    // Adding is the one call here that throws. The calls after it finish quietly and must leave
    // both the list text and the active id alone.
    EXPECT_THROW(finish(repo().addAccountSlot()), UnreadableSlotListError);
    finish(repo().updateSlotMeta(legacy, "me@example.com"));
    finish(repo().setAccountEmail("me@example.com"));
    finish(repo().removeAccountSlot("x"));
    EXPECT_FALSE(finish(repo().dedupeSlots()));
    EXPECT_EQ(store().getString("skelvan.accounts.list.v1"), text);
    EXPECT_EQ(store().getString("skelvan.accounts.active.v1"), legacy);
  }
  reopen();
  // Still 0 and not 1: opening the store must not put a fresh legacy slot in place of the text.
  EXPECT_EQ(repo().accountCount(), 0);
}

TEST_F(AccountSlotsTest, VpnOwnerNullOrEmptyMeansNoOwner) {
  finish(repo().setVpnOwnerSlot("slot"));
  EXPECT_EQ(repo().getVpnOwnerSlot(), "slot");
  finish(repo().setVpnOwnerSlot(""));
  // An empty id removes the key instead of storing an empty string.
  EXPECT_FALSE(store().containsKey("skelvan.accounts.vpn_owner.v1"));
  finish(repo().setVpnOwnerSlot("slot"));
  finish(repo().setVpnOwnerSlot(std::nullopt));
  EXPECT_EQ(repo().getVpnOwnerSlot(), std::nullopt);
}

// ---- Credentials ----

class CredentialsTest : public testing::RepositoryFixture {};

TEST_F(CredentialsTest, APasswordLeftInTheSettingsMovesToTheSecretStoreWhenRead) {
  const auto other = finish(repo().addAccountSlot());
  const auto key = "skelvan.billing.account_password.v1::a::" + other;
  // The key carries the added slot's suffix, because that slot is the active one when the password
  // is read.
  finish(store().setString(key, "pa55"));

  EXPECT_EQ(finish(repo().getAccountPassword()), "pa55");
  EXPECT_FALSE(store().containsKey(key));
  EXPECT_EQ(secrets_.entries[key], "pa55");
  // The removal has to hold for a new instance too, and from then on the secret store alone
  // supplies the password.
  reopen();
  EXPECT_FALSE(store().containsKey(key));
  EXPECT_EQ(finish(repo().getAccountPassword()), "pa55");
}

TEST_F(CredentialsTest, WritesGoToTheSecretStoreUnderTheScopedNames) {
  // A copy left in the settings under the same name. Writing the token has to delete it, or the
  // old value would stay behind in the settings.
  finish(store().setString("skelvan.billing.access_token.v1", "stale"));
  finish(repo().setTokens("a1", "r1"));
  finish(repo().setAccountPassword("p1"));
  EXPECT_FALSE(store().containsKey("skelvan.billing.access_token.v1"));
  EXPECT_EQ(secrets_.entries,
            (std::map<std::string, std::string>{{"skelvan.billing.access_token.v1", "a1"},
                                                {"skelvan.billing.account_password.v1", "p1"},
                                                {"skelvan.billing.refresh_token.v1", "r1"}}));

  const auto other = finish(repo().addAccountSlot());
  finish(repo().setTokens("a2", "r2"));
  EXPECT_EQ(secrets_.entries["skelvan.billing.access_token.v1::a::" + other], "a2");
  // The legacy slot has a password at this moment, but the new slot must not fall back to it.
  EXPECT_EQ(finish(repo().getAccountPassword()), std::nullopt);

  // Index 0 is the legacy slot. The password calls act on the active slot, so it has to be active
  // again before its password can be cleared.
  finish(repo().switchActiveSlot(repo().listAccountSlots()[0].clientId));
  finish(repo().setAccountPassword(std::nullopt));
  EXPECT_FALSE(secrets_.entries.contains("skelvan.billing.account_password.v1"));
  EXPECT_THAT(errors_, IsEmpty());
}

TEST_F(CredentialsTest, WithoutASecretStoreCredentialsLiveForTheSessionOnly) {
  secrets_.available = false;
  finish(repo().setAccountPassword("p1"));
  finish(repo().setTokens("a1", "r1"));
  EXPECT_EQ(finish(repo().getAccountPassword()), "p1");
  // No name with "billing" in it may turn up, so neither the tokens nor the password were put in
  // the settings as a substitute.
  for (const auto& key : store().keys()) EXPECT_THAT(key, ::testing::Not(HasSubstr("billing")));
  // One report for each value that could not be stored: the password and the two tokens. The text
  // must not contain the password itself.
  ASSERT_EQ(errors_.size(), 3u);
  EXPECT_THAT(errors_[0], HasSubstr("for this session only"));
  EXPECT_THAT(errors_[0], ::testing::Not(HasSubstr("p1")));

  // The session copies belong to the old instance, so after a reopen the password is gone.
  reopen();
  EXPECT_EQ(finish(repo().getAccountPassword()), std::nullopt);
}

TEST_F(CredentialsTest, APasswordThatCannotMoveStaysWhereItIs) {
  finish(store().setString("skelvan.billing.account_password.v1", "pa55"));
  secrets_.available = false;
  EXPECT_EQ(finish(repo().getAccountPassword()), "pa55");
  // The settings hold the only lasting copy, so it may be deleted only after the secret store has
  // accepted the password.
  EXPECT_EQ(store().getString("skelvan.billing.account_password.v1"), "pa55");
  EXPECT_EQ(errors_.size(), 1u);

  // Once the secret store works again, the next read completes the move.
  secrets_.available = true;
  EXPECT_EQ(finish(repo().getAccountPassword()), "pa55");
  EXPECT_FALSE(store().containsKey("skelvan.billing.account_password.v1"));
}

}  // namespace
}  // namespace app
