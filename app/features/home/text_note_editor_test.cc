/*
 * Drives the note editor through a real router and checks what its caller receives. The home route
 * shows one button that awaits composeTextNote and stores the result in a shared answer; the
 * constructor taps it, so the tests start with the editor open. They then type, save or press
 * escape, pump the loop, and read the answer.
 */
#include "app/features/home/text_note_editor.h"

#include <gtest/gtest.h>

#include "app/l10n/app_localizations_delegate.h"
#include "ui/app/app.h"
#include "ui/loop/future.h"
#include "ui/router/router.h"
#include "ui/screen/spawn_for.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

// What the editor answered, once it closed.
struct Answer {
  // Tells an editor still open from one left without a note, since the note is empty in both
  // cases.
  bool closed = false;
  std::optional<TextNote> note;
};

class TextNoteEditorTest : public ::testing::Test {
 protected:
  TextNoteEditorTest() {
    tester_.pumpWidget(
        ui::App({.delegates = {std::make_shared<AppLocalizationsDelegate>()}, .router = &router_}));
    tester_.tap(tester_.text("Write"));
    tester_.pump();
  }
  // Members are destroyed in reverse order, the router before the tester. Replacing the tree first
  // drops the app while the router it points to still exists.
  ~TextNoteEditorTest() override { tester_.pumpWidget(ui::SizedBox()); }

  ui::Finder save() { return tester_.tooltip("Save"); }

  Answer answer_;
  ui::WidgetTester tester_;
  // Declared last, yet ready when the constructor body pumps the app that takes its address.
  ui::Router router_{
      {.routes = {{"/", [this](ui::BuildContext& context, const ui::RouteState&) -> ui::WidgetPtr {
                     auto write =
                         ui::asyncCallback(context, [this](ui::SafeContext c) -> ui::Task<void> {
                           auto composing = composeTextNote(c);
                           answer_.note = co_await std::move(composing);
                           answer_.closed = true;
                         });
                     return ui::TextButton({.onPressed = write, .child = ui::Text("Write")});
                   }}}}};
};

TEST_F(TextNoteEditorTest, SavesTheTextAsTypedUnderTheCleanedName) {
  EXPECT_TRUE(tester_.exists(tester_.text("Text note")));
  EXPECT_TRUE(tester_.fieldText(tester_.key(ui::Key("text-note-name"))).ends_with(".txt"));
  EXPECT_FALSE(tester_.isEnabled(save()));
  // Whitespace alone must not enable saving.
  tester_.enterText(tester_.key(ui::Key("text-note-text")), " \n\t ");
  EXPECT_FALSE(tester_.isEnabled(save()));
  tester_.enterText(tester_.key(ui::Key("text-note-text")), "\n\nidea\n\n");
  // Outer spaces go, both slashes become underscores and the missing extension is added: " a/b\\c
  // " ends as "a_b_c.txt".
  tester_.enterText(tester_.key(ui::Key("text-note-name")), " a/b\\c ");
  ASSERT_TRUE(tester_.isEnabled(save()));
  tester_.tap(save());
  tester_.pump();
  ASSERT_TRUE(answer_.closed);
  ASSERT_TRUE(answer_.note);
  EXPECT_EQ(answer_.note->fileName, "a_b_c.txt");
  EXPECT_EQ(answer_.note->text, "\n\nidea\n\n");
}

TEST_F(TextNoteEditorTest, BackWithAnEmptyNoteLeavesAtOnce) {
  // Blank text takes the path without a question, so one escape closes the page.
  tester_.enterText(tester_.key(ui::Key("text-note-text")), "   ");
  tester_.sendKey(ui::LogicalKey::escape);
  tester_.pump();
  EXPECT_TRUE(answer_.closed);
  EXPECT_FALSE(answer_.note);
}

TEST_F(TextNoteEditorTest, BackWithTextAsksFirst) {
  tester_.enterText(tester_.key(ui::Key("text-note-text")), "keep me");
  tester_.sendKey(ui::LogicalKey::escape);
  tester_.pump();
  ASSERT_TRUE(tester_.exists(tester_.text("Leave without saving?")));
  tester_.tap(tester_.text("Cancel"));
  tester_.pump();
  EXPECT_FALSE(answer_.closed);
  EXPECT_TRUE(tester_.exists(tester_.text("Text note")));

  // A second attempt shows that cancelling left the guard in place and the question can be asked
  // again.
  tester_.sendKey(ui::LogicalKey::escape);
  tester_.pump();
  tester_.tap(tester_.text("OK"));
  tester_.pump();
  EXPECT_TRUE(answer_.closed);
  EXPECT_FALSE(answer_.note);
}

}  // namespace
}  // namespace app
