// A test core for the program's clipboard, media and image plug-ins. It takes commands, one a
// line, from the file "commands" beside its report file ("--report=PATH") and writes what
// came of each to the report:
//   copy-text TEXT       -> "copied text"
//   paste-text           -> "pasted text TEXT" or "pasted no text"
//   paste-image PATH     -> the PNG written to PATH, then "pasted image BYTES" or "pasted no image"
//   copy-files PATH...   -> "copied files"
//   paste-files          -> "pasted files PATH..."
//   paste-html           -> "pasted html HTML"
//   open URI             -> "media open DURATION_MS" or "media failed MESSAGE"; from then on
//                           "media position MS", "media playing 1|0" and "media completed"
//   play, pause, seek MS -> the player does it ("media seeked" after a seek)
//   image URL            -> shows the network image of URL
// A failed call reports "failed COMMAND: MESSAGE". The screen is a video surface ("rect video")
// and the network image ("rect image"; its placeholder "rect waiting", its error "rect broken").

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/core_entry.h"
#include "core_report.h"
#include "platform/http/http_client.h"
#include "platform/http/image_loader.h"
#include "ui/app/app.h"
#include "ui/clipboard/clipboard.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"
#include "ui/platform_views/platform_views.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace {

using namespace std::chrono_literals;

ui::BinaryMessenger* messenger = nullptr;

void report(const std::string& line) { core_report::line(line); }
using core_report::tracked;

class Screen : public ui::StatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class ScreenState : public ui::State<Screen> {
 public:
  void initState() override {
    poll_ = ui::Timer::periodic(100ms, [this] { readCommands(); });
  }
  void dispose() override { poll_.cancel(); }

  ui::WidgetPtr build(ui::BuildContext&) override {
    ui::Widgets children{tracked("video", ui::SizedBox(320, 240, ui::VideoSurface(*player_)))};
    if (!imageUrl_.empty()) {
      children.push_back(
          tracked("image", ui::Image({.source = ui::ImageSource::network,
                                      .location = imageUrl_,
                                      .headers = {{"X-Test", "image"}},
                                      .width = 200,
                                      .height = 100,
                                      .placeholder = tracked("waiting", ui::Text("Loading")),
                                      .error = tracked("broken", ui::Text("Broken"))})));
    }
    return ui::Padding(ui::EdgeInsets::all(16), ui::Column({.children = children, .spacing = 16}));
  }

 private:
  void follow(const ui::MediaState& s) {
    if (s.position != seen_.position)
      report("media position " + std::to_string(s.position.count()));
    if (s.playing != seen_.playing) report(std::string("media playing ") + (s.playing ? "1" : "0"));
    if (s.completed && !seen_.completed) report("media completed");
    seen_ = s;
  }

  void readCommands() {
    for (auto& c : core_report::newCommands(done_)) ui::spawn(run(c.word, c.rest));
  }

  ui::Task<void> run(std::string command, std::string rest) {
    try {
      co_await perform(command, rest);
    } catch (const ui::PlatformException& e) {
      report("failed " + command + ": " + e.message);
    } catch (const std::exception& e) {
      report("failed " + command + ": " + e.what());
    }
  }

  ui::Task<void> perform(const std::string& command, const std::string& rest) {
    if (command == "copy-text") {
      co_await clipboard_.setText(rest);
      report("copied text");
    } else if (command == "paste-text") {
      auto text = co_await clipboard_.text();
      report(text ? "pasted text " + *text : "pasted no text");
    } else if (command == "paste-image") {
      auto png = co_await clipboard_.png();
      if (!png) co_return report("pasted no image");
      std::ofstream(rest, std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
      report("pasted image " + std::to_string(png->size()));
    } else if (command == "copy-files") {
      std::istringstream paths(rest);
      std::vector<std::string> list;
      for (std::string p; paths >> p;) list.push_back(p);
      co_await clipboard_.setFiles(list);
      report("copied files");
    } else if (command == "paste-files") {
      std::string line = "pasted files";
      for (const auto& p : co_await clipboard_.files()) line += " " + p;
      report(line);
    } else if (command == "paste-html") {
      report("pasted html " + (co_await clipboard_.html()).value_or(""));
    } else if (command == "open") {
      // A player opens once: each media gets a new one. The surface built for the old one
      // listens to it until the next build, so it stays.
      setState([this] {
        retired_.push_back(std::move(player_));
        player_ = std::make_unique<ui::MediaPlayer>(*messenger);
        seen_ = {};
      });
      ui::MediaPlayer* player = player_.get();
      player->addListener([this, player] { follow(player->state()); });
      auto opening = player->open(rest, {}, true);
      co_await std::move(opening);
      report("media open " + std::to_string(player->state().duration.count()));
    } else if (command == "play") {
      co_await player_->play();
    } else if (command == "pause") {
      co_await player_->pause();
    } else if (command == "seek") {
      co_await player_->seekTo(std::chrono::milliseconds(std::stoll(rest)));
      report("media seeked");
    } else if (command == "image") {
      setState([&] { imageUrl_ = rest; });
    }
  }

  ui::Clipboard clipboard_{*messenger};
  std::vector<std::unique_ptr<ui::MediaPlayer>> retired_;
  std::unique_ptr<ui::MediaPlayer> player_ = std::make_unique<ui::MediaPlayer>(*messenger);
  ui::MediaState seen_;
  ui::Timer poll_;
  int done_ = 0;
  std::string imageUrl_;
};

std::unique_ptr<ui::StateBase> Screen::createState() const {
  return std::make_unique<ScreenState>();
}

}  // namespace

void app::coreMain(const CoreHost& host) {
  for (const std::string& arg : host.arguments) {
    if (arg.rfind("--report=", 0) == 0) core_report::setPath(arg.substr(9));
  }
  messenger = &host.messenger;
  static platform::http::HttpClient http;
  auto images = std::make_shared<platform::http::HttpImageLoader>(
      http, platform::http::HttpImageLoader::Options{.maxBytes = 64 * 1024});
  report("core started");
  host.view.runApp(
      ui::App({.title = "Test core", .home = ui::NetworkImages(images, ui::make<Screen>())}));
}
