/*
 * Checks the sentences for sync outcomes against one table that covers every kind. English and
 * Russian are compared word for word, which also fixes the order of the parts and the punctuation
 * between them. The other languages are only checked for having a text of their own, different
 * from the English one. A changed sentence in English or Russian therefore has to be changed in
 * the table too.
 */
#include "app/features/fileserver/sync_info_text.h"

#include <gtest/gtest.h>

#include "app/l10n/app_localizations.h"
#include "app/l10n/lookup_app_localizations.h"

namespace app {
namespace {

// One outcome with its exact sentence in the two languages that are compared in full.
struct Case {
  SyncInfo info;
  const char* english;
  const char* russian;
};

// Each kind appears at least once, and done three times: by index only, by both ways, and by walk
// only. The second done case gives different numbers to the uploaded, downloaded, removed and
// failed counts (4, 5, 6 and 7), so that a mix-up between them shows. Fields in the braces have to
// follow their order in SyncInfo, which is why refused comes before offline. A new kind needs a
// row here, or neither test looks at it.
const Case kCases[] = {
    {SyncInfo::of(SyncInfoKind::none), "", ""},
    {SyncInfo::of(SyncInfoKind::folderSharedWithOtherAccount),
     "Sync stopped: this folder is shared with another account. Give each account its own folder.",
     "Синхронизация остановлена: эта папка общая с другим аккаунтом. Дайте каждому аккаунту свою "
     "папку."},
    {SyncInfo::of(SyncInfoKind::folderContentsVanished),
     "Sync stopped: the folder lost almost all of its files at once. Check that the folder is in "
     "place and available — nothing was deleted on the other devices.",
     "Синхронизация остановлена: папка разом потеряла почти все файлы. Проверьте, что папка на "
     "месте и доступна, — на других устройствах ничего не удалено."},
    {SyncInfo::of(SyncInfoKind::deviceNotRecognized),
     "Device not recognised by the account — sync is off. Sign in again.",
     "Аккаунт не узнал устройство — синхронизация выключена. Войдите снова."},
    {SyncInfo::of(SyncInfoKind::deviceRemovedFromAccount),
     "This device was removed from the account — sharing is off. Sign in again to restore access.",
     "Это устройство удалено из аккаунта — общий доступ выключен. Войдите снова, чтобы "
     "восстановить доступ."},
    {SyncInfo::of(SyncInfoKind::needRemoteAccess), "Requires «Internet access»",
     "Нужен «Доступ через интернет»"},
    {SyncInfo::of(SyncInfoKind::preparing), "Sync: preparing…", "Синхронизация: подготовка…"},
    {SyncInfo::of(SyncInfoKind::noOtherDevices), "No other devices on the account",
     "В аккаунте нет других устройств"},
    {{.kind = SyncInfoKind::allRefused, .refused = 3},
     "Sync is turned off on the other devices (3)",
     "На других устройствах синхронизация выключена (3)"},
    {{.kind = SyncInfoKind::offlineAndRefused, .refused = 1, .offline = 2},
     "Offline: 2; refused: 1",
     "Не в сети: 2; отказались: 1"},
    {{.kind = SyncInfoKind::allOffline, .offline = 3},
     "Other devices are offline (3)",
     "Другие устройства не в сети (3)"},
    {SyncInfo::of(SyncInfoKind::stalled),
     "The sync pass stalled and was cancelled — will retry shortly",
     "Проход синхронизации завис и был отменён — скоро повторим"},
    // The worked example: one device by index, 2 downloads, 1 conflict, 3 direct contacts
    // over the LAN, direct routes paused.
    {{.kind = SyncInfoKind::done,
      .peers = 1,
      .downloaded = 2,
      .byIndex = 1,
      .conflicts = 1,
      .directContacts = 3,
      .directLan = 3,
      .directRoutesPaused = true},
     "Synced with 1 device(s): ↑0 ↓2 ✕0; by index; conflicts: 1; direct: 3 (LAN); direct path "
     "temporarily disabled",
     "Синхронизировано с устройствами (1): ↑0 ↓2 ✕0; по индексу; конфликтов: 1; напрямую: 3 "
     "(LAN); прямой путь временно отключён"},
    {{.kind = SyncInfoKind::done,
      .peers = 3,
      .uploaded = 4,
      .downloaded = 5,
      .removed = 6,
      .byIndex = 2,
      .byWalk = 1,
      .refused = 1,
      .directContacts = 3,
      .directLan = 1,
      .directTunnel = 1,
      .directBridge = 1,
      .failed = 7},
     "Synced with 3 device(s): ↑4 ↓5 ✕6; by index: 2, by walk: 1; refused: 1; files not "
     "transferred: 7; direct: 3 (LAN 1, tunnel 1, through NAT 1)",
     "Синхронизировано с устройствами (3): ↑4 ↓5 ✕6; по индексу: 2, обходом: 1; отказались: 1; "
     "не передано файлов: 7; напрямую: 3 (LAN 1, туннель 1, через NAT 1)"},
    {{.kind = SyncInfoKind::done, .peers = 1, .byWalk = 1},
     "Synced with 1 device(s): ↑0 ↓0 ✕0; by tree walk",
     "Синхронизировано с устройствами (1): ↑0 ↓0 ✕0; обходом дерева"},
};

TEST(SyncInfoText, EveryKindInEnglishAndRussian) {
  auto en = lookupAppLocalizations({"en", ""});
  auto ru = lookupAppLocalizations({"ru", ""});
  for (const auto& c : kCases) {
    // Names the kind in a failure message, as the loop would otherwise not tell which row failed.
    SCOPED_TRACE(toString(c.info.kind));
    EXPECT_EQ(syncInfoText(*en, c.info), c.english);
    EXPECT_EQ(syncInfoText(*ru, c.info), c.russian);
  }
}

TEST(SyncInfoText, EveryLanguageHasASentenceForEveryOutcome) {
  for (const char* language :
       {"ar", "be", "de", "es", "fr", "it", "ja", "kk", "ko", "pt", "tr", "uk", "zh"}) {
    auto l10n = lookupAppLocalizations({language, ""});
    // Makes sure the lookup gave the language asked for. If it gave another one, the checks below
    // would pass or fail for the wrong texts, so the test stops here.
    ASSERT_EQ(l10n->localeName(), language);
    for (const auto& c : kCases) {
      // The sentence for none is empty by design, in English as well, so both checks below would
      // fail for it.
      if (c.info.kind == SyncInfoKind::none) continue;
      auto text = syncInfoText(*l10n, c.info);
      EXPECT_FALSE(text.empty()) << language << " " << toString(c.info.kind);
      // A text equal to the English one means the sentence was left untranslated in this language.
      // The table's numbers are the same on both sides, so only the wording can make the
      // difference.
      EXPECT_NE(text, c.english) << language << " " << toString(c.info.kind);
    }
  }
}

}  // namespace
}  // namespace app
