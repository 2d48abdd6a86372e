/*
 * Shows a list of files one page at a time and keeps the position, the photos read ahead and the
 * chosen photo fit in one state object. The file name picks the page; names of no known kind are
 * tried as text and fall back when the bytes look binary. Texts and photos read ahead are loaded
 * on a worker, and their results come back through `setState`. Turning a page only moves the page
 * controller: the index changes when the pager reports that it settled, and the read-ahead photos
 * are then chosen anew. Deletion changes the list and index first, then moves the controller to
 * match.
 */
#include "app/features/fileserver/viewers/file_viewer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/util/file_kinds.h"
#include "app/features/fileserver/viewers/desktop_handoff.h"
#include "app/features/fileserver/viewers/media_players.h"
#include "app/features/fileserver/viewers/text_limits.h"
#include "app/features/fileserver/viewers/text_views.h"
#include "app/features/fileserver/viewers/viewer_gallery.h"
#include "app/features/fileserver/viewers/viewer_pages.h"
#include "app/features/fileserver/viewers/zoomable_view.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/focus/shortcuts.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/router/navigator.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

const ui::Color kBlack(0xFF000000);
const ui::Color kWhite(0xFFFFFFFF);

// The file's first bytes, at most `limit`, and whether there was more.
struct Head {
  std::string bytes;
  bool cut = false;
};

// Reads one byte more than the limit to learn whether the file goes on. With a limit of 10, a file
// of 25 bytes fills the 11-byte buffer, so `cut` is true and 10 bytes stay; a file of exactly 10
// gives `cut` false. Failures to open or read throw a system_error carrying the path.
Head readHead(const std::string& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  Head head;
  head.bytes.resize(limit + 1);
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so it is repeated until the buffer is full or
  // the file ends.
  while (got < head.bytes.size()) {
    ssize_t n = ::read(fd, head.bytes.data() + got, head.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before the close, which may overwrite errno.
      int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), path);
    }
    if (n == 0) break;
    got += std::size_t(n);
  }
  ::close(fd);
  head.cut = got > limit;
  head.bytes.resize(std::min(got, limit));
  return head;
}

// A text file, or with `fallback` a file of any kind that shows as text unless it looks
// binary.
class TextFilePage : public ui::StatefulWidget {
 public:
  TextFilePage(std::string path, ui::WidgetPtr fallback)
      : path(std::move(path)), fallback(std::move(fallback)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  std::string path;
  ui::WidgetPtr fallback;  // none: a text file, whose failure is told
};

class TextFilePageState : public ui::State<TextFilePage> {
 public:
  // Starts the read once per state. The build shows a spinner until `read_` is set, whatever the
  // outcome was.
  void initState() override {
    ui::spawnFor(*this, [this](ui::SafeContext) -> ui::Task<void> {
      bool any = widget().fallback != nullptr;
      // Runs on a worker, so it takes copies of the path and the flag and does not touch the
      // widget or the state.
      std::function<std::optional<std::string>()> read = [path = widget().path, any] {
        try {
          Head head = readHead(path, kTextPageBytes);
          // No text means "show the fallback". Failures below follow the same split: with a
          // fallback they give no text, without one the message itself becomes the page's text.
          if (any && looksBinary(head.bytes)) return std::optional<std::string>();
          return std::optional(shownText(head.bytes, head.cut));
        } catch (const std::exception& e) {
          if (any) return std::optional<std::string>();
          return std::optional(std::string("Не удалось прочитать файл: ") + e.what());
        }
      };
      auto done = onWorker(WorkerPool::shared().offLoop(), std::move(read));
      auto text = co_await std::move(done);
      setState([this, &text] {
        text_ = std::move(text);
        read_ = true;
      });
    });
  }

  ui::WidgetPtr build(ui::BuildContext&) override {
    if (!read_) return ui::Center(ui::CircularProgressIndicator());
    // Without a fallback the read above yields either a text or an error message, so a null
    // fallback is not returned here.
    if (!text_) return widget().fallback;
    std::string name = widget().path;
    // Cuts after the last slash of either kind, so "/home/a/b.txt" is titled "b.txt". A path
    // without any is used whole.
    auto cut = name.find_last_of("/\\");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    return TextFileBody(*text_, name);
  }

 private:
  bool read_ = false;
  std::optional<std::string> text_;
};

std::unique_ptr<ui::StateBase> TextFilePage::createState() const {
  return std::make_unique<TextFilePageState>();
}

// An HTML or MHT document, read once.
class LocalHtmlPage : public ui::StatefulWidget {
 public:
  explicit LocalHtmlPage(std::string path) : path(std::move(path)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  std::string path;
};

class LocalHtmlPageState : public ui::State<LocalHtmlPage> {
 public:
  // Loaded here and not in `build`, so that rebuilds reuse the same future instead of reading the
  // file again.
  void initState() override { html_ = loadLocalHtml(widget().path); }
  ui::WidgetPtr build(ui::BuildContext&) override { return HtmlDocView(html_); }

 private:
  ui::Future<std::string> html_;
};

std::unique_ptr<ui::StateBase> LocalHtmlPage::createState() const {
  return std::make_unique<LocalHtmlPageState>();
}

class Viewer : public ui::ConsumerStatefulWidget {
 public:
  Viewer(std::vector<std::string> files, int start, FileDeleteCallback onDelete)
      : files(std::move(files)), start(start), onDelete(std::move(onDelete)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  std::vector<std::string> files;
  int start;
  FileDeleteCallback onDelete;
};

// Holds the viewer's changing state. Unless `files_` is empty, `index_` must point into it, as the
// title, sharing and deletion all index the list directly.
class ViewerState : public ui::ConsumerState<Viewer> {
 public:
  void initState() override {
    // A copy of its own, because deletions shorten the list while the widget's stays as given.
    files_ = widget().files;
    // A start outside the list is pulled to the nearest end: with three files, 7 opens the last
    // and -2 the first. The controller below is built from the result, so this must come first.
    index_ = clampedIndex(widget().start, int(files_.size()));
    pages_ = std::make_unique<ui::PageController>(index_);
    // A stored name that matches no fit falls back to the plain fit.
    fit_ = photoFitNamed(ref().read(routingRepositoryProvider)->photoFit()).value_or(PhotoFit::fit);
    // Put off until the first frame is built, so that the focus node is in the tree when focus is
    // asked for.
    ui::addPostFrameCallback(*this, [this] {
      focus_.requestFocus();
      precacheAround(index_);
    });
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    // With no files the buttons get empty callbacks, the title is blank and the body is an empty
    // box, so nothing indexes the list.
    bool any = !files_.empty();
    auto shareButton = ui::IconButton(
        {.onPressed = any ? std::function<void()>([this] { share(); }) : std::function<void()>(),
         .icon = ui::Icon({.name = "share", .color = kWhite}),
         .tooltip = t.fbShare(),
         .key = ui::Key("viewer-share")});
    auto remove =
        ui::IconButton({.onPressed = any ? std::function<void()>([this] { confirmDelete(); })
                                         : std::function<void()>(),
                        .icon = ui::Icon({.name = "delete", .color = kWhite}),
                        .tooltip = t.fbDelete(),
                        .key = ui::Key("viewer-delete")});
    auto bar = GalleryBar({.title = any ? displayName(files_[index_]) : "",
                           .index = index_,
                           .count = int(files_.size()),
                           .actions = {shareButton, remove}});
    ui::WidgetPtr body = ui::SizedBox();
    if (any) {
      // Pages are keyed by path rather than by position, so a file keeps its key when a deletion
      // shifts its index. A tap anywhere on the pager toggles the arrows, and `locked_` passes on
      // whether the current page reported itself active.
      body = GalleryPager({.count = int(files_.size()),
                           .index = index_,
                           .controller = pages_.get(),
                           .page = [this](int i) { return page(files_[i]); },
                           .pageKey = [this](int i) { return ui::Key::of(files_[i]); },
                           .arrows = arrows_,
                           .locked = locked_,
                           .onTap = [this] { setState([this] { arrows_ = !arrows_; }); },
                           .onGo = [this](int delta) { go(delta); },
                           .onSettled = [this](int i) { settled(i); }});
    }
    return ui::focus(
        {.child =
             ui::Scaffold({.appBar = bar, .body = ui::SafeArea(body, false), .background = kBlack}),
         .focusNode = &focus_,
         .onKeyEvent =
             [this](ui::FocusNode&, const ui::KeyEvent& event) {
               // Keys lead to the same methods as the arrows and the delete button, so both ways
               // obey the same limits.
               return galleryKey(
                   event, {.go = [this](int d) { go(d); },
                           .close = [this] { ui::Navigator::of(this->context()).maybePop(); },
                           .remove = [this] { confirmDelete(); }});
             },
         .autofocus = true});
  }

 private:
  // The checks run in order and the first match decides. SVG comes before the other images because
  // its names pass the image test as well and would otherwise land in the photo branch.
  ui::WidgetPtr page(const std::string& path) {
    std::string name = displayName(path);
    auto onActive = [this](bool active) { setState([this, active] { locked_ = active; }); };
    if (isImageName(name) && isSvgName(name)) {
      return ZoomableView(
          {.content = ui::Center(ui::Svg({.source = ui::ImageSource::file, .location = path})),
           .onActiveChanged = onActive});
    }
    if (isImageName(name)) {
      ui::SharedBytes cached;
      // Only a finished read without an error is used; otherwise the image is loaded from its
      // path. `await_resume` on a finished future hands over the value without waiting.
      if (auto it = photos_.find(path);
          it != photos_.end() && it->second.isCompleted() && !it->second.hasError()) {
        cached = it->second.await_resume();
      }
      auto fallback = FallbackPage(path, name);
      // The builder holds its own reference to the bytes, so they stay alive even after `photos_`
      // drops the entry.
      return ZoomablePhoto(
          {.path = path,
           .imageBuilder =
               [path, cached, fallback](ImageFit fit) {
                 return ui::Image(
                     {.source = cached ? ui::ImageSource::bytes : ui::ImageSource::file,
                      .location = path,
                      .bytes = cached,
                      .fit = fit == ImageFit::fill ? ui::BoxFit::fill : ui::BoxFit::contain,
                      .error = fallback});
               },
           .onActiveChanged = onActive,
           .fit = fit_,
           .onFitChanged = [this](PhotoFit fit) { setFit(fit); }});
    }
    if (isHtmlDocName(name)) return std::make_shared<LocalHtmlPage>(path);
    // The null fallback makes a failed read show its message, because a file named as text has no
    // other page to turn to.
    if (isTextName(name)) return std::make_shared<TextFilePage>(path, nullptr);
    if (isPdfName(name)) return ExternalOpenPage(path);
    if (isVideoName(name)) {
      return PlayPage({.name = name,
                       .icon = "play_circle_outline",
                       .onPressed = [this, path, name] { playVideo(path, name); },
                       .preview = std::optional(videoThumbBytes(path))});
    }
    if (isAudioFile(name)) {
      return PlayPage({.name = name,
                       .icon = "music_note",
                       .onPressed = ui::asyncCallback(context(), [path, name](ui::SafeContext c) {
                         return showAudioPlayer(c, path, name);
                       })});
    }
    // The content decides for names of unknown kind: readable text is shown, while binary or
    // unreadable files get the fallback page.
    return std::make_shared<TextFilePage>(path, FallbackPage(path, name));
  }

  void playVideo(const std::string& path, const std::string& name) {
    // The route builder runs later, so it copies both strings instead of keeping the references.
    ui::Navigator::of(context(), true).push(ui::pageRoute([path, name](ui::BuildContext&) {
      return VideoPlayerScreen(path, name);
    }));
  }

  void go(int delta) {
    // There is no target beyond either end, and then nothing moves. `index_` is left alone here;
    // `settled` updates it once the pager arrives.
    if (auto target = steppedIndex(index_, delta, int(files_.size()))) {
      pages_->animateToPage(*target);
    }
  }

  void settled(int i) {
    setState([this, i] { index_ = i; });
    precacheAround(i);
  }

  // The neighbouring photos are read ahead, so that turning to one shows it at once.
  void precacheAround(int i) {
    // Builds a new map and swaps it in at the end, which drops the photos that are no longer near.
    // Opened on index 1 of five photos, it reads 0 and 2. On turning to 2 it keeps 2, reads 1 and
    // 3, and lets go of 0.
    std::map<std::string, ui::Future<ui::SharedBytes>> kept;
    for (int n : {i - 1, i + 1}) {
      if (n < 0 || n >= int(files_.size())) continue;
      const std::string& path = files_[n];
      std::string name = displayName(path);
      if (!isImageName(name) || isSvgName(name)) continue;
      auto it = photos_.find(path);
      kept[path] = it != photos_.end() ? it->second : readPhoto(path);
    }
    // The current photo is kept if it was read ahead but not read now, since its page loads the
    // file itself.
    if (i >= 0 && i < int(files_.size())) {
      if (auto it = photos_.find(files_[i]); it != photos_.end()) kept.insert(*it);
    }
    photos_ = std::move(kept);
  }

  ui::Future<ui::SharedBytes> readPhoto(const std::string& path) {
    std::function<ui::SharedBytes()> read = [path] {
      Head head = readHead(path, kMaxPrecachedPhoto);
      // A photo cut at the limit is useless as a picture, so it counts as failed and its page
      // falls back to the file.
      if (head.cut) throw std::runtime_error("too large to read ahead");
      return std::make_shared<const ui::Bytes>(head.bytes.begin(), head.bytes.end());
    };
    auto future = ui::start(onWorker(WorkerPool::shared().offLoop(), std::move(read)));
    // A second task waits for the same future only to rebuild, so that `page` finds the bytes. The
    // error stays in the future, where `page` checks for it.
    ui::spawnFor(*this, [this, future](ui::SafeContext) -> ui::Task<void> {
      try {
        co_await future;
        setState();
      } catch (const std::exception&) {
        // The page reads the file itself.
      }
    });
    return future;
  }

  void setFit(PhotoFit fit) {
    setState([this, fit] { fit_ = fit; });
    auto repo = ref().read(routingRepositoryProvider);
    // The write holds the repository and the name but not this state, so it does not depend on the
    // viewer staying open.
    ui::runToEnd([repo, name = std::string(photoFitName(fit))]() -> ui::Task<void> {
      co_await repo->setPhotoFit(name);
    });
  }

  void share() {
    auto handoff = ref().read(desktopHandoffProvider);
    // The index is valid here because the share button has no callback while the list is empty.
    ui::spawn(shareFileLogged(handoff, files_[index_]));
  }

  void confirmDelete() {
    // The delete key does not pass through the button's empty callback, so the list is checked
    // here again.
    if (files_.empty()) return;
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      // Copied before the question is asked, because the page may change while the dialog waits.
      // The file named in the dialog is thus the one that gets deleted.
      std::string path = files_[index_];
      auto deleted = confirmedDeletion(c, displayName(path),
                                       [remove = widget().onDelete, path] { return remove(path); });
      // A dismissed question and a callback that answers false end the same way, with the list
      // untouched.
      if (!co_await std::move(deleted)) co_return;
      bool taken = false;
      // `setState` runs the function at once, so `taken` can be read on the next line.
      setState([this, &taken, &path] { taken = takeOut(files_, path, index_); });
      if (!taken) co_return;
      // The viewer closes with its last file. This has to come before the controller is moved, as
      // no page is left to jump to.
      if (files_.empty()) {
        c.pop();
        co_return;
      }
      // `index_` may now name another file or a lower position: deleting the third of three leaves
      // index 1. The controller follows, and the read-ahead below drops the deleted photo.
      pages_->jumpToPage(index_);
      precacheAround(index_);
    });
  }

  // 64 << 20 is 67,108,864 bytes. A photo of exactly that size is still read ahead, one byte more
  // is not.
  static constexpr std::size_t kMaxPrecachedPhoto = 64 << 20;

  std::vector<std::string> files_;
  int index_ = 0;
  std::unique_ptr<ui::PageController> pages_;
  ui::FocusNode focus_{"file-viewer"};
  bool arrows_ = true;
  bool locked_ = false;
  PhotoFit fit_ = PhotoFit::fit;
  // Reads by path, running, finished or failed. At most three entries remain after each pass: the
  // current photo and its two neighbours.
  std::map<std::string, ui::Future<ui::SharedBytes>> photos_;
};

std::unique_ptr<ui::StateBase> Viewer::createState() const {
  return std::make_unique<ViewerState>();
}

}  // namespace

ui::WidgetPtr FileViewer(std::vector<std::string> files, int startIndex,
                         FileDeleteCallback onDelete) {
  return std::make_shared<Viewer>(std::move(files), startIndex, std::move(onDelete));
}

ui::Future<std::optional<ui::SharedBytes>> videoThumbBytes(const std::string& path) {
  // No producer of previews exists on this desktop: every entry completes with none.
  static auto* cache = new std::map<std::string, ui::Future<std::optional<ui::SharedBytes>>>();
  // The map lives until the process ends and has no lock, so calls must come from a single thread.
  auto it = cache->find(path);
  if (it == cache->end()) {
    it = cache
             ->emplace(path, ui::Future<std::optional<ui::SharedBytes>>::value(
                                 std::optional<ui::SharedBytes>()))
             .first;
  }
  return it->second;
}

}  // namespace app
