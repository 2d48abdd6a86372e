/*
 * Checks how strictly the record readers treat malformed JSON, without any network. One table
 * feeds broken objects to several fromJson functions and compares the key that the error names.
 * Two further tests cover the lenient side, where a value of the wrong class is read as false or
 * as absent.
 */
#include "app/core/network/billing_api_service_records.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <functional>

#include "platform/json/json_reader.h"

namespace app {
namespace {

boost::json::object objectOf(std::string_view text) { return boost::json::parse(text).as_object(); }

TEST(BillingApiRecordsTest, RequiredKeysMissingOrOfAnotherClassAreFormatErrors) {
  struct Case {
    std::string record;
    // The void signature drops the record that fromJson returns, so readers of different types fit
    // one table.
    std::function<void(const boost::json::object&)> read;
    std::string json;
    // The key the error must name; it shows that the read stopped at the intended value and not at
    // another one.
    std::string key;
  } cases[] = {
      {"account without email", BillingAccount::fromJson, R"({"devices":[]})", "email"},
      {"account without devices", BillingAccount::fromJson, R"({"email":"a@b"})", "devices"},
      {"account with a device that is not an object", BillingAccount::fromJson,
       R"({"email":"a@b","devices":[5]})", "devices"},
      {"account with a display name that is not text", BillingAccount::fromJson,
       R"({"email":"a@b","devices":[],"display_name":1})", "display_name"},
      {"account device without created_at", BillingAccountDevice::fromJson,
       R"({"device_id":1,"ip":"10.0.0.1"})", "created_at"},
      {"account device with a text id", BillingAccountDevice::fromJson,
       R"({"device_id":"1","ip":"x","created_at":"t"})", "device_id"},
      {"device without public_key", BillingDevice::fromJson,
       R"({"device_id":1,"client_id":"c","ip":"x"})", "public_key"},
      {"server with a null name", AppServer::fromJson, R"({"id":1,"name":null})", "name"},
      {"server with a text weight", AppServer::fromJson, R"({"id":1,"name":"a","weight":"2"})",
       "weight"},
      {"login without device", AppLoginResult::fromJson,
       R"({"account_email":"a","access_token":"b","refresh_token":"c"})", "device"},
      {"identity without refresh token", LinkIdentityResult::fromJson,
       R"({"account_email":"a","access_token":"b"})", "refresh_token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    try {
      c.read(objectOf(c.json));
      // Reached when the reader accepted the object; without this line such a case would pass
      // unnoticed.
      ADD_FAILURE() << "read without error";
    } catch (const platform::JsonReadError& e) {
      EXPECT_EQ(e.key(), c.key);
    }
  }
}

TEST(BillingApiRecordsTest, FlagsAreTrueOnlyForTheBooleanTrue) {
  // "true" in quotes is text, so the flag reads as false and the notice stays hidden although it
  // has text.
  EXPECT_FALSE(SystemMessage::fromJson(objectOf(R"({"active":"true","text":"x"})")).show());
  EXPECT_FALSE(SystemMessage::fromJson(objectOf(R"({"active":true,"text":" \t "})")).show());
  EXPECT_TRUE(SystemMessage::fromJson(objectOf(R"({"active":true,"text":"x"})")).show());
  // has_email is 1, which must read as false and not raise a format error.
  auto recover = RecoverBoundResult::fromJson(objectOf(R"({"has_email":1,"email_sent":true})"));
  EXPECT_FALSE(recover.hasEmail);
  EXPECT_TRUE(recover.emailSent);
  EXPECT_EQ(recover.emailMasked, std::nullopt);
}

TEST(BillingApiRecordsTest, PollReadsALoginOnlyFromAnObject) {
  // The text in login is ignored, and the absent status and device_name take their defaults.
  auto poll = AppLinkPoll::fromJson(objectOf(R"({"login":"not an object"})"));
  EXPECT_EQ(poll.status, "pending");
  EXPECT_EQ(poll.deviceName, "");
  EXPECT_EQ(poll.login, std::nullopt);
}

}  // namespace
}  // namespace app
