/*
 * Pins down the stored form of the slot list, what decoding tolerates or rejects, and how a slot's
 * shown name is chosen. The tables pair an input with its expected result and need no store or
 * service.
 */
#include "app/features/premium/account_slot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "platform/json/json_reader.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(AccountSlotTest, ListRoundTripKeepsOrderAndMemberOrder) {
  std::vector<AccountSlot> slots{{"id-1", "a@x.ru", ""}, {"id-2", "", "Работа"}};
  auto text = AccountSlot::encodeList(slots);
  // Compared as exact text, so a change in member order or in the escaping of Cyrillic letters
  // fails here even if the list still decodes.
  EXPECT_EQ(text, R"([{"client_id":"id-1","email":"a@x.ru","label":""},)"
                  R"({"client_id":"id-2","email":"","label":"Работа"}])");
  EXPECT_EQ(AccountSlot::decodeList(text), slots);
}

TEST(AccountSlotTest, DecodeListSkipsWhatItMustAndDropsEverythingOnAnyError) {
  struct Case {
    std::optional<std::string> text;
    std::vector<std::string> ids;
  };
  // Two kinds of bad input are kept apart. Members that are not objects or lack an id are skipped,
  // leaving "a" and "b", while a wrongly typed field empties the whole list, even after a good
  // "a".
  const Case cases[] = {
      {std::nullopt, {}},
      {"", {}},
      {"not json", {}},
      {R"({"client_id":"a"})", {}},
      {R"([{"client_id":"a"},7,"x",null,{"email":"no id"},{"client_id":""},{"client_id":"b"}])",
       {"a", "b"}},
      {R"([{"client_id":"a","email":null}])", {"a"}},
      {R"([{"client_id":"a"},{"client_id":"b","email":5}])", {}},
      {R"([{"client_id":1}])", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(absent)"));
    std::vector<std::string> ids;
    for (const auto& slot : AccountSlot::decodeList(c.text)) ids.push_back(slot.clientId);
    EXPECT_EQ(ids, c.ids);
  }
}

// An absent label reads as empty, but a label of another type must throw; tryDecodeList relies on
// that exception.
TEST(AccountSlotTest, FromJsonRefusesMistypedMembers) {
  auto json = boost::json::parse(R"({"client_id":"a","label":[]})").as_object();
  EXPECT_THROW(AccountSlot::fromJson(json), platform::JsonReadError);
  auto partial = AccountSlot::fromJson(boost::json::parse(R"({"client_id":"a"})").as_object());
  EXPECT_EQ(partial, (AccountSlot{"a", "", ""}));
}

TEST(AccountSlotTest, DisplayPrefersLabelThenEmailThenIdPrefix) {
  struct Case {
    AccountSlot slot;
    std::string display;
  };
  // The rows step down the fallbacks: a blank label yields to the e-mail, a blank e-mail to the
  // id, and an id shorter than six characters is used whole.
  const Case cases[] = {
      {{"0123456789", " a@x.ru ", "  Дом "}, "Дом"},
      {{"0123456789", " a@x.ru ", "   "}, "a@x.ru"},
      {{"0123456789", " ", ""}, "Аккаунт 012345"},
      {{"abc", "", ""}, "Аккаунт abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.slot.display(), c.display);
}

TEST(AccountSlotTest, CopyWithChangesOnlyTheEmail) {
  AccountSlot slot{"id", "old@x.ru", "Дом"};
  // The leading space must survive, since copyWith does not trim.
  EXPECT_EQ(slot.copyWith(" New@x.ru"), (AccountSlot{"id", " New@x.ru", "Дом"}));
}

}  // namespace
}  // namespace app
