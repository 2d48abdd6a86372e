/*
 * Sends a real "delete-event" to a top-level window and calls showMainWindow, then checks the
 * window's visibility and what reached the tray channel. The fixture points g_window and
 * g_tray_channel at its own objects for each test, and RecordingMessenger stands in for the core
 * by noting channel and method.
 */
#include "runner/main_window.h"

#include <gtest/gtest.h>

#include "runner/module_state.h"
#include "ui/channels/standard_codec.h"
#include "ui/gtk/native_channels.h"

namespace {

class RecordingMessenger final : public ui::BinaryMessenger {
 public:
  void send(const std::string& channel, ui::Bytes message, Reply) override {
    calls.emplace_back(channel, ui::decodeMethodCall(message).method);
  }
  void setMessageHandler(const std::string&, MessageHandler) override {}
  std::vector<std::pair<std::string, std::string>> calls;
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_window = window_;
    g_tray_channel = &tray_;
    g_really_quit = false;
  }
  void TearDown() override {
    // The globals are cleared first, so that nothing reaches a destroyed window through them.
    g_window = nullptr;
    g_tray_channel = nullptr;
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  bool deleteEvent() {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    gboolean stopped = FALSE;
    // Emitting the signal only collects the handler's answer. GTK destroys a window after FALSE in
    // its own event dispatch, so window_ survives for TearDown.
    g_signal_emit_by_name(window_, "delete-event", event, &stopped);
    gdk_event_free(event);
    return stopped;
  }

  GtkWindow* window_ = nullptr;
  // Declared before tray_, which is built from it.
  RecordingMessenger messenger_;
  ui::gtk::NativeMethodChannel tray_{messenger_, "skelvan/tray"};
};

TEST_F(MainWindowTest, ClosingHidesTheWindowUntilTheTraysQuitItem) {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_window_delete), nullptr);
  gtk_widget_show(GTK_WIDGET(window_));
  EXPECT_TRUE(deleteEvent());
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window_)));

  g_really_quit = true;
  gtk_widget_show(GTK_WIDGET(window_));
  EXPECT_FALSE(deleteEvent()) << "the event goes on, so that GTK destroys the window";
}

TEST_F(MainWindowTest, ShowingTheWindowAgainAsksTheCoreToRepaint) {
  showMainWindow();
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window_)));
  ASSERT_EQ(messenger_.calls.size(), 1u);
  EXPECT_EQ(messenger_.calls[0],
            (std::pair<std::string, std::string>{"skelvan/tray", "forceRedraw"}));

  g_window = nullptr;
  showMainWindow();
  EXPECT_EQ(messenger_.calls.size(), 1u) << "no window: nothing happens";
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
