// Pairing against the service's stand-in, in virtual time; the code on screen is read back by
// a real QR decoder.

#include "app/features/premium/qr_link_screen.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cstdio>
#include <fstream>

#include "app/test_support/screen_fixture.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// What a camera would read from the code: the modules drawn 8 pixels each inside the quiet
// zone, decoded by zbarimg.
std::string decodeQr(const ui::render::Node& node, const std::filesystem::path& dir) {
  // The node carries the number of modules per side and one byte per module, row after row, with
  // nonzero meaning dark.
  const int modules = int(node.props.getInt("modules"));
  const ui::Bytes& bits = *node.props.find("bits")->sharedBytes();
  // A QR code needs a light margin of four modules to be found. With 21 modules the side is (21 +
  // 8) * 8 = 232 pixels.
  constexpr int kScale = 8, kQuiet = 4;
  const int side = (modules + 2 * kQuiet) * kScale;
  const auto image = dir / "qr.pgm";
  std::ofstream out(image, std::ios::binary);
  // Header of a binary greyscale PGM: width, height and the highest value, followed by one byte
  // per pixel.
  out << "P5\n" << side << " " << side << "\n255\n";
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // Turns a pixel into a module index. Pixel 32 gives 32 / 8 - 4 = 0, the first module, while
      // pixel 31 gives -1 and falls in the white margin.
      const int mx = x / kScale - kQuiet, my = y / kScale - kQuiet;
      const bool dark = mx >= 0 && my >= 0 && mx < modules && my < modules &&
                        bits[std::size_t(my * modules + mx)] != 0;
      out.put(dark ? char(0) : char(255));
    }
  }
  // Closed before the decoder starts, so that buffered pixels have reached the file.
  out.close();
  std::string command = "zbarimg --raw -q " + image.string();
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string text;
  // If the command can't be started, or finds no code, the text stays empty and the caller's
  // comparison fails.
  for (int c; pipe && (c = std::fgetc(pipe)) != EOF;) text += char(c);
  if (pipe) ::pclose(pipe);
  // The decoder ends its output with a newline that isn't part of the payload.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Opens the page from a button on a root route, so that a test sees what a real caller gets back
// when it closes. A test that reads codes() or calls nextPoll() must set pairing_ first.
class QrLinkScreenTest : public testing::ScreenFixture {
 protected:
  void open(QrLinkMode mode) {
    auto* result = &result_;
    auto* closed = &closed_;
    show({route("/",
                [mode, result, closed] { return std::make_shared<Opener>(mode, result, closed); })},
         "/");
    tester_.tap(tester_.key("open-pairing"));
    tester_.pump();
  }
  // Pumps before each check so that the condition sees a rebuilt tree. A timeout is recorded as a
  // fatal failure but returns only from this helper, so the test itself continues.
  void waitFor(const std::function<bool()>& condition) {
    ASSERT_TRUE(tester_.loop().runUntil([&] {
      tester_.pump();
      return condition();
    }));
  }
  bool shows(const std::string& text) { return tester_.exists(tester_.text(text)); }
  std::vector<test_support::IssuedLinkCode> codes() { return pairing_->codes(); }
  // The poll timer's next turn, answered.
  void nextPoll(std::size_t code) {
    // The count is compared with its earlier value, so the helper works for any poll of the given
    // code, not just the first.
    const int before = codes()[code].polls;
    tester_.pump(2s);
    waitFor([&] { return codes()[code].polls > before; });
    tester_.pump();
    // The service counts a poll before the page has handled the answer. The condition is never
    // true, so the loop simply runs for 50 ms to let the answer arrive, and the pump after it
    // draws the outcome.
    tester_.loop().runUntil([] { return false; }, std::chrono::milliseconds(50));
    tester_.pump();
  }
  std::string shownPayload() {
    return decodeQr(tester_.node(tester_.key("pairing-qr")), dir_.path());
  }
  std::string clientId() {
    return tester_.container().read(routingRepositoryProvider)->getOrCreateClientId();
  }

  // Awaits the page as a caller would. The closed flag is separate from the result because an
  // empty result alone can't tell a page still open from one closed without a login.
  class Opener : public ui::ConsumerWidget {
   public:
    Opener(QrLinkMode mode, std::optional<AppLoginResult>* result, bool* closed)
        : mode_(mode), result_(result), closed_(closed) {}
    ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef&) const override {
      auto open = ui::asyncCallback(
          context,
          [mode = mode_, result = result_, closed = closed_](ui::SafeContext c) -> ui::Task<void> {
            auto page = openQrLink(c, mode);
            *result = co_await std::move(page);
            *closed = true;
          });
      return ui::TextButton(
          {.onPressed = open, .child = ui::Text("pair"), .key = ui::Key("open-pairing")});
    }

   private:
    QrLinkMode mode_;
    std::optional<AppLoginResult>* result_;
    bool* closed_;
  };

  // Null until a test calls servePairing(); codes() dereferences it.
  test_support::FakeLinkPairing* pairing_ = nullptr;
  std::optional<AppLoginResult> result_;
  bool closed_ = false;
};

TEST_F(QrLinkScreenTest, AnOfferedCodeIsPolledEveryTwoSecondsAndRenewedWhenItRunsOut) {
  pairing_ = &service_.servePairing();
  open(QrLinkMode::addDevice);
  EXPECT_TRUE(shows("Connect a device"));
  waitFor([&] { return tester_.exists(tester_.key("pairing-qr")); });
  ASSERT_EQ(codes().size(), 1u);
  EXPECT_TRUE(codes()[0].offer);
  EXPECT_EQ(boost::json::parse(codes()[0].requestBody),
            boost::json::parse(R"({"client_id":")" + clientId() + R"("})"));
  // Compares what a scanner would read with what the service issued, so an error in drawing the
  // code shows up here too.
  EXPECT_EQ(shownPayload(), codes()[0].payload);
  EXPECT_TRUE(shows("Code valid for 120 s")) << "the service left out expires_in";

  nextPoll(0);
  nextPoll(0);
  EXPECT_EQ(codes()[0].polls, 2);
  // Each nextPoll() moves the clock by two seconds, so two of them take 120 down to 116.
  EXPECT_TRUE(shows("Code valid for 116 s"));

  // Run the countdown out: a new code comes without the service saying "expired", and no poll
  // goes out while it is on its way.
  tester_.pump(115s);
  // One second is left after the 115. Holding the server now keeps the renewal unanswered, so the
  // waiting state can be examined.
  service_.server().hold();
  tester_.pump(1s);
  const auto offers = [&] {
    std::size_t n = 0;
    for (const auto& r : service_.server().requests()) n += r.target == "/app/link/offer";
    return n;
  };
  // The first offer plus the renewal make two.
  waitFor([&] { return offers() == 2; });
  EXPECT_TRUE(tester_.exists(tester_.key("qr-waiting")));
  const auto requestsWhileWaiting = service_.server().requests().size();
  // Six seconds would be three turns of a poll timer left running. The loop then runs in real time
  // so that a stray request could reach the server before the count is compared.
  tester_.pump(6s);
  tester_.loop().runUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(service_.server().requests().size(), requestsWhileWaiting) << "no polls meanwhile";
  service_.server().release();
  waitFor([&] { return tester_.exists(tester_.key("pairing-qr")) && codes().size() == 2; });
  EXPECT_EQ(shownPayload(), codes()[1].payload);
  EXPECT_TRUE(shows("Code valid for 120 s"));

  // Settled before the next poll, so that this poll brings the outcome.
  pairing_->settle(codes()[1].code, R"({"status":"used","device_name":"phone"})");
  nextPoll(1);
  waitFor([&] { return shows("Connected: phone"); });
  EXPECT_FALSE(tester_.exists(tester_.key("pairing-qr")));
  // Ten more seconds would bring five polls if the timer had survived the result.
  const int polls = codes()[1].polls;
  tester_.pump(10s);
  tester_.loop().runUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(codes()[1].polls, polls) << "at rest after the device joined";

  tester_.tap(tester_.key("qr-new-code"));
  waitFor([&] { return codes().size() == 3 && tester_.exists(tester_.key("pairing-qr")); });
  EXPECT_EQ(shownPayload(), codes()[2].payload);
}

TEST_F(QrLinkScreenTest, SigningInSendsTheDeviceNameAndClosesWithTheLogin) {
  pairing_ = &service_.servePairing(30);
  // The user name "localhost" doesn't appear in the device name expected below, which consists of
  // fixed words and the first four characters of the client id.
  EXPECT_CALL(tester_.platform().method(kVpn, "getSystemUserName"), Call)
      .WillRepeatedly(::testing::Return(ui::Value("localhost")));
  open(QrLinkMode::signIn);
  EXPECT_TRUE(shows("Sign in with a QR code"));
  waitFor([&] { return tester_.exists(tester_.key("pairing-qr")); });
  // The lifetime given to servePairing() replaces the default of 120 seconds.
  EXPECT_TRUE(shows("Code valid for 30 s"));
  ASSERT_EQ(codes().size(), 1u);
  EXPECT_FALSE(codes()[0].offer);
  EXPECT_EQ(boost::json::parse(codes()[0].requestBody),
            boost::json::parse(R"({"client_id":")" + clientId() +
                               R"(","device_name":"Orvandel Connect )" + clientId().substr(0, 4) +
                               R"(","platform":"linux"})"));

  // A poll that says "expired" renews the code before its countdown ends.
  pairing_->settle(codes()[0].code, R"({"status":"expired"})");
  nextPoll(0);
  waitFor([&] { return codes().size() == 2 && tester_.exists(tester_.key("pairing-qr")); });
  EXPECT_EQ(shownPayload(), codes()[1].payload);

  // The status stays "pending" on purpose: the login alone must close the page.
  pairing_->settle(codes()[1].code, R"({"status":"pending","login":{
      "device":{"device_id":13,"client_id":"c","ip":"10.8.0.4","public_key":"pk="},
      "account_email":"anna@example.com","access_token":"access-9","refresh_token":"refresh-9"}})");
  nextPoll(1);
  waitFor([&] { return closed_; });
  ASSERT_TRUE(result_);
  EXPECT_EQ(result_->accountEmail, "anna@example.com");
  EXPECT_EQ(result_->accessToken, "access-9");
  // The opener's button is visible again once the page has been popped.
  EXPECT_TRUE(shows("pair"));
}

TEST_F(QrLinkScreenTest, ARejectionLeavesThePageAtRestUntilANewCodeIsAsked) {
  pairing_ = &service_.servePairing();
  open(QrLinkMode::addDevice);
  waitFor([&] { return tester_.exists(tester_.key("pairing-qr")); });
  pairing_->settle(codes()[0].code, R"({"status":"rejected"})");
  nextPoll(0);
  waitFor([&] { return shows("The connection was rejected on the other device"); });
  EXPECT_FALSE(tester_.exists(tester_.key("pairing-qr")));
  const int polls = codes()[0].polls;
  tester_.pump(10s);
  tester_.loop().runUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(codes()[0].polls, polls);

  tester_.tap(tester_.key("qr-new-code"));
  waitFor([&] { return codes().size() == 2 && tester_.exists(tester_.key("pairing-qr")); });
  // The new request must clear the rejection along with fetching a code.
  EXPECT_FALSE(shows("The connection was rejected on the other device"));
}

TEST_F(QrLinkScreenTest, AFailedCodeRequestSaysWhyAndDoesNotRetry) {
  struct Case {
    int status;
    const char* reply;
    const char* shown;
  };
  // The first case is a refusal whose detail is shown word for word. The second is a successful
  // status with a lifetime that isn't a number, so reading the reply fails and the localised
  // prefix appears.
  for (const Case& c :
       {Case{503, R"({"detail":"Сервис недоступен"})", "Сервис недоступен"},
        Case{200, R"({"code":"K1","expires_in":"soon"})", "Could not get a code: "}}) {
    service_.setJsonReply("POST", "/app/link/offer", c.status, c.reply);
    open(QrLinkMode::addDevice);
    waitFor([&] { return tester_.exists(tester_.key("qr-error")); });
    EXPECT_TRUE(tester_.exists(tester_.textContaining(c.shown)))
        << ::testing::PrintToString(tester_.texts());
    // Taken after the error is on screen, so ten seconds without a further request show that
    // nothing retries.
    const auto requests = service_.server().requests().size();
    tester_.pump(10s);
    tester_.loop().runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(service_.server().requests().size(), requests) << c.shown;
    // Takes the page down so that the next case can't find this one's error box.
    tester_.pumpWidget(ui::SizedBox());
  }
}

}  // namespace
}  // namespace app
