/*
 * Runs a headless worker that saves the clipboard into notes folders as the host asks. It requests
 * a slot, pastes, reports "done" with a count and a message, and requests again until the slot is
 * null; then it sends "allDone". An exception ends the loop and its text is sent as "failed".
 */
#include <cstdlib>

#include "app/core/i18n/app_locale_notifier.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/headless_core.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/lookup_app_localizations.h"
#include "app/startup_services.h"

namespace app {

namespace {

ui::Locale systemLocale() {
  const char* lang = std::getenv("LANG");
  if (!lang || !*lang) return {"en", ""};
  std::string tag(lang);
  // Drops the encoding: "uk_UA.UTF-8" is parsed as "uk_UA". Without a dot, find gives npos and the
  // whole value stays.
  return ui::Locale::parse(tag.substr(0, tag.find('.')));
}

}  // namespace

ui::Task<void> notesPasteMain(HeadlessHost host) {
  HeadlessCore core(host, "skelvan/notes_paste");
  std::string failure;
  try {
    auto& container = core.open();
    auto repo = container.read(routingRepositoryProvider);
    auto texts =
        lookupAppLocalizationsOutsideScreens(container.read(appLocaleProvider), systemLocale());
    auto files = container.read(slotFilesProvider);
    auto clipboard = container.read(clipboardNotesProvider);
    while (true) {
      auto asked = core.host().invoke("getSlot");
      ui::Value slot = co_await std::move(asked);
      if (slot.isNull()) break;
      std::string clientId = slot.asString();
      // An empty answer, unlike null, is still a request: the client id then comes from the
      // repository.
      if (clientId.empty()) clientId = repo->getOrCreateClientId();
      std::string folder = files->sharedFolder(clientId);
      if (folder.empty()) {
        auto noFolder =
            core.host().invoke("done", ui::Map{{"saved", 0}, {"message", texts->fsNoFolder()}});
        co_await std::move(noFolder);
        continue;
      }
      int saved = co_await clipboard->saveToNotes(folder, repo->pasteImageFormat(),
                                                  repo->pasteTextFormat());
      std::string message = saved == 0 ? texts->fbClipboardEmpty() : texts->fbPasted(saved);
      auto reported = core.host().invoke("done", ui::Map{{"saved", saved}, {"message", message}});
      co_await std::move(reported);
    }
    auto finished = core.host().invoke("allDone");
    co_await std::move(finished);
  } catch (const std::exception& e) {
    // Kept for later because a catch handler may not contain co_await; it is sent after the block.
    failure = e.what();
  }
  if (!failure.empty()) {
    auto told = core.tell("failed", failure);
    co_await std::move(told);
  }
  core.dispose();
}

}  // namespace app
