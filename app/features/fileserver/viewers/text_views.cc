/*
 * Builds the widgets that show plain text and HTML, and hands their links to the desktop. Text is
 * split by linkPieces, and each link piece gets a tap handler that ends in openExternalUrl, as
 * does the button above a shortcut's text. HTML arrives as a future, which loadLocalHtml can make
 * on a worker; HtmlDocState awaits it and swaps the spinner for the page. A failed load leaves the
 * page text empty, so failed and empty documents share one placeholder.
 */
#include "app/features/fileserver/viewers/text_views.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/core/fileserver/worker_pool.h"
#include "app/core/util/clipboard_to_file.h"
#include "app/core/util/file_kinds.h"
#include "app/core/util/text.h"
#include "app/core/util/utf8.h"
#include "app/features/fileserver/viewers/desktop_handoff.h"
#include "app/features/fileserver/viewers/viewer_links.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/platform_views/platform_views.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

constexpr ui::Color kLinkColor{0xFF81D4FA};
// Before the document's own styles, which may override it.
constexpr const char* kDocumentStyle =
    "<style>body{margin:12px;font-size:15px;color:rgba(0,0,0,.87);background:#fff}</style>";

class Linkified : public ui::ConsumerWidget {
 public:
  Linkified(std::string text, ui::TextStyle style) : text_(std::move(text)), style_(style) {}

  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    auto handoff = ref.read(desktopHandoffProvider);
    std::vector<ui::TextSpan> spans;
    for (auto& piece : linkPieces(text_)) {
      if (!piece.link) {
        spans.push_back({.text = std::move(piece.text)});
        continue;
      }
      // The closure copies piece.text here, before the push_back below moves it into the span. In
      // the other order the handler could be left with an emptied address.
      auto open = ui::asyncCallback(context, [handoff, url = piece.text](ui::SafeContext) {
        return openExternalUrl(handoff, url);
      });
      spans.push_back({.text = std::move(piece.text),
                       .style = ui::TextStyle{.color = kLinkColor},
                       .onTap = std::move(open)});
    }
    return ui::RichText(std::move(spans), {.style = style_, .selectable = true});
  }

 private:
  std::string text_;
  ui::TextStyle style_;
};

class TextBody : public ui::ConsumerWidget {
 public:
  TextBody(std::string text, std::string fileName)
      : text_(std::move(text)), fileName_(std::move(fileName)) {}

  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    ui::Widgets column;
    if (auto link = shortcutLink(text_, fileName_)) {
      auto handoff = ref.read(desktopHandoffProvider);
      column.push_back(
          ui::FilledButton({.onPressed = ui::asyncCallback(context,
                                                           [handoff, url = *link](ui::SafeContext) {
                                                             return openExternalUrl(handoff, url);
                                                           }),
                            .child = ui::Text(t.fbOpenLink()),
                            .icon = ui::Icon({.name = "open_in_new"}),
                            .key = ui::Key("shortcut-open")}));
      column.push_back(ui::Gap(12));
    }
    column.push_back(LinkifiedText(text_, {.fontSize = 13,
                                           .color = ui::Color(0xFFFFFFFF).withOpacity(0.7),
                                           .height = 1.4,
                                           .fontFamily = "monospace"}));
    return ui::Box({.child = ui::SingleChildScrollView(
                        {.child = ui::Column(
                             ui::FlexArgs{.children = std::move(column),
                                          .crossAxisAlignment = ui::CrossAxisAlignment::start}),
                         .padding = ui::EdgeInsets::all(16)}),
                    .color = ui::Color(0xFF000000),
                    .alignment = ui::Alignment::topLeft()});
  }

 private:
  std::string text_;
  std::string fileName_;
};

class HtmlDoc : public ui::StatefulWidget {
 public:
  explicit HtmlDoc(ui::Future<std::string> html) : html(std::move(html)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  ui::Future<std::string> html;
};

// The two fields make three states: done_ false is the spinner, done_ true with an empty html_ is
// the placeholder, and done_ true with text is the page. Both change in one setState, so no build
// sees a finished load without its text.
class HtmlDocState : public ui::State<HtmlDoc> {
 public:
  void initState() override {
    // The closure takes its own copy of the future, and nothing here awaits the future of a later
    // widget.
    ui::spawnFor(*this, [this, html = widget().html](ui::SafeContext) -> ui::Task<void> {
      // Declared outside the try block, so a load that throws leaves it empty and still reaches
      // the setState below; otherwise the spinner would never end.
      std::string text;
      try {
        text = co_await html;
      } catch (const std::exception&) {
        // Shown as the placeholder.
      }
      setState([this, &text] {
        html_ = std::move(text);
        done_ = true;
      });
    });
  }

  ui::WidgetPtr build(ui::BuildContext&) override {
    // Must come before the test for empty text, since html_ is empty while the load runs too.
    if (!done_) return ui::Center(ui::CircularProgressIndicator());
    if (html_.empty()) {
      return ui::Center(ui::Icon({.name = "public_off",
                                  .size = 64.0,
                                  .color = ui::Color(0xFFFFFFFF).withOpacity(0.54),
                                  .key = ui::Key("html-placeholder")}));
    }
    // The style is added at this point and not stored in html_, where it would make an empty
    // document pass the test above.
    return ui::Box({.child = ui::HtmlView(kDocumentStyle + html_), .color = ui::Color(0xFFFFFFFF)});
  }

 private:
  bool done_ = false;
  std::string html_;
};

std::unique_ptr<ui::StateBase> HtmlDoc::createState() const {
  return std::make_unique<HtmlDocState>();
}

// Reads the whole file in binary mode, so line ends and other bytes arrive unchanged. An empty
// file is no error: it gives an empty string, which the document view shows as its placeholder.
std::string readStrictUtf8(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  std::string text = std::move(bytes).str();
  // One malformed sequence anywhere rejects the whole document, unlike shownText, which replaces
  // such sequences and goes on.
  if (!isValidUtf8(text)) throw std::runtime_error("not UTF-8: " + path.string());
  return text;
}

}  // namespace

// Both parameters are taken by value and so live in the coroutine's frame: they outlast the tap
// handler that passed them in. Text that gives no address ends the task before the desktop is
// asked.
ui::Task<void> openExternalUrl(std::shared_ptr<DesktopHandoff> handoff, std::string text) {
  auto url = externalUrlFor(text);
  if (!url) co_return;
  try {
    // The call and the wait are both inside the try block, so an exception from either one ends
    // here.
    auto opened = handoff->open(*url);
    co_await std::move(opened);
  } catch (const std::exception&) {
    // A link no application takes does nothing.
  }
}

ui::WidgetPtr LinkifiedText(std::string text, ui::TextStyle style) {
  return std::make_shared<Linkified>(std::move(text), style);
}

ui::WidgetPtr TextFileBody(std::string text, std::string fileName) {
  return std::make_shared<TextBody>(std::move(text), std::move(fileName));
}

ui::WidgetPtr HtmlDocView(ui::Future<std::string> html) {
  return std::make_shared<HtmlDoc>(std::move(html));
}

ui::Future<std::string> loadLocalHtml(std::filesystem::path path) {
  // Everything in this closure runs on the worker, which is why it holds its own copy of the path.
  std::function<std::string()> read = [path] {
    std::string text = readStrictUtf8(path);
    // The suffix tests below are case-sensitive, so the name is lowercased first: "Page.MHT" is
    // then taken for an archive as well.
    std::string lower = asciiLowercase(path.filename().string());
    if (isHtmlDocName(lower) && (lower.ends_with(".mht") || lower.ends_with(".mhtml"))) {
      text = extractHtmlFromMht(text);
    }
    // Runs after the extraction, so it sees the page taken out of an archive and not the archive's
    // own text.
    return stripCfHtmlHeader(text);
  };
  return ui::start(onWorker(WorkerPool::shared().offLoop(), std::move(read)));
}

}  // namespace app
