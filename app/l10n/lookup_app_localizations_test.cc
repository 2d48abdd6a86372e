/*
 * Checks the catalogue from two sides: which language class a locale gets, and what that class's
 * texts say. The lookup tests compare localeName() or the error message with rows of expected
 * values. The text tests fetch catalogues by language code and check either exact wording or a
 * rule of wording, such as a mark before a name or a noun to use. Checks inside loops append the
 * text or language so that the failing row can be told.
 */
#include "app/l10n/lookup_app_localizations.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string_view>
#include <utility>

namespace app {
namespace {

TEST(LookupAppLocalizations, PicksTheClassByLanguageAlone) {
  struct Case {
    std::string locale;
    std::string language;
  };
  const Case cases[] = {
      {"pt_BR", "pt"}, {"en_GB", "en"}, {"zh_Hant_TW", "zh"}, {"en_US", "en"}, {"uk_UA", "uk"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookupAppLocalizations(ui::Locale::parse(c.locale))->localeName(), c.language)
        << c.locale;
  }
  // Walks the public list so that a code paired with the wrong class in the lookup table is
  // caught: the static check there compares codes, not classes.
  for (std::string_view code : kAppLocalizationsLanguages) {
    EXPECT_EQ(lookupAppLocalizations({std::string(code), ""})->localeName(), code);
  }
}

TEST(LookupAppLocalizations, UnsupportedLocaleErrorNamesTheLocale) {
  struct Case {
    ui::Locale locale;
    std::string named;
  };
  // The deprecated code iw is Hebrew, which the catalogue lacks.
  const Case cases[] = {{{"pl", "PL"}, "pl_PL"}, {{"iw", "IL"}, "he_IL"}};
  for (const Case& c : cases) {
    EXPECT_FALSE(isAppLocalizationsSupported(c.locale));
    try {
      lookupAppLocalizations(c.locale);
      // Reached only when the lookup returns; without it a lookup that stopped throwing would go
      // unnoticed here.
      ADD_FAILURE() << "no error for " << c.named;
    } catch (const UnsupportedLocaleError& e) {
      // The closing quote and the full stop belong to the expected start, so the locale must be
      // named exactly: iw with IL has to appear as "he_IL", with nothing after it inside the
      // quotes.
      EXPECT_TRUE(std::string_view(e.what()).starts_with(
          "AppLocalizations.delegate failed to load unsupported locale \"" + c.named + "\"."))
          << e.what();
    }
  }
}

TEST(LookupAppLocalizations, OutsideScreensTakesTheChoiceElseTheSystemElseEnglish) {
  struct Case {
    std::optional<ui::Locale> chosen;
    ui::Locale system;
    std::string language;
  };
  // A Ukrainian system stays Ukrainian here, where the screens would show Russian.
  const Case cases[] = {
      {std::nullopt, {"uk", "UA"}, "uk"},
      {std::nullopt, {"pl", "PL"}, "en"},
      {ui::Locale{"de", ""}, {"uk", "UA"}, "de"},
      {ui::Locale{"xx", ""}, {"uk", "UA"}, "en"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookupAppLocalizationsOutsideScreens(c.chosen, c.system)->localeName(), c.language)
        << c.system.language;
  }
  EXPECT_EQ(lookupAppLocalizationsOutsideScreens(std::nullopt, {"pl", "PL"})->trayMenuQuit(),
            "Quit");
}

TEST(AppLocalizationsTexts, EnglishReadsAsWritten) {
  auto en = lookupAppLocalizations({"en", ""});
  EXPECT_EQ(en->oemAutostart(), "Open \"Autostart\"");
  EXPECT_EQ(en->miscDataNoticeTitle(), "Orvandel Connect does not collect\nyour personal data");
  EXPECT_EQ(en->serversForeignSection(), "🌍  Foreign servers");
  EXPECT_EQ(en->updateCurrent("2.2.77", 2673), "Current: 2.2.77 (2673)");
  EXPECT_EQ(en->premiumDevicesCount(-3), "Devices (-3)");
  EXPECT_EQ(en->wcSavedN(1500), "Files saved: 1500");
  EXPECT_EQ(en->premiumLoggedIn(""), "Signed in: ");
  EXPECT_EQ(en->fsSyncDone(2, 0, 5, 1, en->fsSyncHowIndex(), ""),
            "Synced with 2 device(s): ↑0 ↓5 ✕1; by index");
}

TEST(AppLocalizationsTexts, LanguagesPlaceArgumentsTheirOwnWay) {
  // An empty percent or update means that the row does not check that text, not that the text is
  // empty.
  struct Case {
    std::string language;
    std::string percent;
    std::string update;
  };
  const Case cases[] = {
      {"en", "Syncing… 42%", "Updating to 2.3"},
      {"ru", "Синхронизация… 42%", "Обновление до 2.3"},
      {"de", "Synchronisierung… 42 %", ""},
      {"tr", "Eşitleniyor… %42", "2.3 sürümüne güncelleme"},
      {"ja", "", "2.3 への更新"},
      {"kk", "", "2.3 нұсқасына жаңарту"},
      {"ko", "", "2.3으로 업데이트"},
  };
  for (const Case& c : cases) {
    auto l10n = lookupAppLocalizations({c.language, ""});
    if (!c.percent.empty()) {
      EXPECT_EQ(l10n->homeFolderSyncingPercent(42), c.percent);
    }
    if (!c.update.empty()) {
      EXPECT_EQ(l10n->miscUpdateToVersion("2.3"), c.update);
    }
  }
  for (std::string language : {"es", "fr", "it", "pt"}) {
    EXPECT_TRUE(
        lookupAppLocalizations({language, ""})->homeFolderSyncingPercent(42).ends_with(" 42 %"))
        << language;
  }
  auto ru = lookupAppLocalizations({"ru", ""});
  EXPECT_EQ(ru->floatingRepairChip(), "Починить интернет");
  EXPECT_EQ(ru->homeRefresh(), "Обновить");
  EXPECT_EQ(ru->miscLogsRefresh(), "Обновить");
}

// Separate keys that every language must still word alike, as the screens show them side by side.
TEST(AppLocalizationsTexts, TwinKeysReadAlikeInEveryLanguage) {
  for (std::string_view code : kAppLocalizationsLanguages) {
    auto l10n = lookupAppLocalizations({std::string(code), ""});
    EXPECT_EQ(l10n->homeConnect(), l10n->trayMenuConnect()) << code;
    EXPECT_EQ(l10n->homeDisconnect(), l10n->trayMenuDisconnect()) << code;
    EXPECT_EQ(l10n->homeConnecting(), l10n->homeStatusConnecting()) << code;
    EXPECT_EQ(l10n->servers(), l10n->serversTitle()) << code;
    EXPECT_EQ(l10n->servers(), l10n->routingServersSection()) << code;
  }
}

TEST(AppLocalizationsTexts, ArabicMarksLeftToRightNamesWhereAsked) {
  const std::string lrm = "\u200E";
  auto ar = lookupAppLocalizations({"ar", ""});
  // Without the mark the "#" jumps to the other end of the name in right-to-left text.
  const std::string withNotes[] = {
      ar->notesButton(),     ar->notesButtonDesc(),    ar->notesButtonHint(),
      ar->textNoteSaved(),   ar->textNoteButtonDesc(), ar->textNoteButtonHint(),
      ar->screenshotSaved(), ar->voiceSaved(),         ar->voiceButtonDesc(),
      ar->voiceButtonHint(), ar->helpFolderBody(),
  };
  for (const std::string& text : withNotes) {
    // Without this check a text that lost its "#notes" would skip the loop below and pass.
    ASSERT_NE(text.find("#notes"), std::string::npos) << text;
    for (auto at = text.find("#notes"); at != std::string::npos; at = text.find("#notes", at + 1)) {
      // Every occurrence needs its own mark directly in front; a text that begins with "#notes"
      // fails, as nothing precedes it.
      EXPECT_TRUE(std::string_view(text).substr(0, at).ends_with(lrm)) << text;
    }
  }
  for (const std::string& text : {ar->textNoteButtonDesc(), ar->textNoteButtonHint()}) {
    EXPECT_NE(text.find(lrm + ".txt"), std::string::npos) << text;
  }
  EXPECT_EQ(ar->voiceButtonDesc().find(lrm + ".m4a"), std::string::npos);
}

// Arabic nouns after a number take a form that depends on the number, so these texts put the
// number where it governs no noun.
TEST(AppLocalizationsTexts, ArabicCountsStandAfterTheirNoun) {
  auto ar = lookupAppLocalizations({"ar", ""});
  // The other counts passed to fsSyncDone differ from 7, so the search below cannot stop at one of
  // them instead.
  const std::pair<std::string, std::string> cases[] = {
      {ar->privTimeoutMin(7), "7"},
      {ar->miscSplitTunnelActiveApps(7), "7"},
      {ar->fsSyncDone(7, 1, 2, 3, "", ""), "7"},
  };
  for (const auto& [text, number] : cases) {
    auto at = text.find(number);
    // Has to end the test on a miss: npos plus the length of the one-character number wraps to 0,
    // and substr would then return the whole text.
    ASSERT_NE(at, std::string::npos) << text;
    auto after = text.substr(at + number.size());
    // A noun after the number would leave a space or a letter at the start here; just the end of
    // the text or a closing bracket may follow.
    EXPECT_TRUE(after.empty() || after.starts_with(")")) << text;
  }
}

// On-screen buttons are "Schaltflächen"; a "Taste" is a key of the keyboard.
TEST(AppLocalizationsTexts, GermanCallsOnScreenButtonsSchaltflaechen) {
  auto de = lookupAppLocalizations({"de", ""});
  const std::string buttons[] = {
      de->homeFloatingButtonTooltip(),
      de->helpButtonsFooter(),
      de->helpButtonsIntro(),
      de->floatingButton(),
      de->notesButton(),
      de->notesButtonDesc(),
      de->qsPhotoButton(),
      de->qsScreenshotButton(),
      de->qsScreenshotButtonDesc(),
      de->textNoteButton(),
      de->textNoteButtonDesc(),
      de->voiceButton(),
      de->voiceButtonDesc(),
      de->screenshotButtonHint(),
      de->voiceButtonHint(),
      de->fsFloatingButtonTooltip(),
  };
  // Bytes of UTF-8 letters such as "ü" are negative where char is signed, and count as letters.
  // The cast is needed because isalpha is undefined for negative values other than EOF.
  auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c < 0; };
  for (const std::string& text : buttons) {
    EXPECT_NE(text.find("Schaltfläche"), std::string::npos) << text;
    for (auto at = text.find("Taste"); at != std::string::npos; at = text.find("Taste", at + 1)) {
      // Steps over "Taste" and then a plural "n". "Tastenkürzel" leaves "k", a letter, and passes
      // as a compound; "Tasten" before a space or at the end of the text fails.
      auto end = at + 5;
      if (end < text.size() && text[end] == 'n') ++end;
      EXPECT_TRUE(end < text.size() && isLetter(text[end])) << "a key, not a button: " << text;
    }
  }
  // Keeps the compound in one of the texts above, so that the loop's exemption for compounds is
  // exercised.
  EXPECT_NE(de->notesButtonDesc().find("Tastenkürzel"), std::string::npos);
}

TEST(AppLocalizationsTexts, SignInWithQuessaUsesTheWordsOfTheLoginForm) {
  auto de = lookupAppLocalizations({"de", ""});
  // Case matters: a lower-case "sie " may stand, since it means she or they rather than the formal
  // you.
  EXPECT_EQ(de->premiumLinkQuessaBody().find("Sie "), std::string::npos)
      << "the app says du, not Sie";
  auto zh = lookupAppLocalizations({"zh", ""});
  // Compared with the field's own label, not a fixed word, so renaming the field without changing
  // the body fails here.
  EXPECT_NE(zh->premiumLinkQuessaBody().find(zh->premiumLoginField()), std::string::npos);
  EXPECT_EQ(zh->premiumLinkQuessaBody().find("登录名"), std::string::npos);
}

}  // namespace
}  // namespace app
