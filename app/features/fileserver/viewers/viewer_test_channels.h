#pragma once

// The program's side that the viewers' screen tests stand on: "skelvan/vpn" served, and the
// media channel answering the player's calls named.

#include <gmock/gmock.h>

#include <initializer_list>

#include "ui/platform_views/media_player.h"
#include "ui/testing/fake_platform.h"

namespace app::testing {

inline void serveViewerChannels(ui::FakePlatform& platform,
                                std::initializer_list<const char*> mediaCalls) {
  platform.serve("skelvan/vpn");
  platform.serve(ui::kMediaChannel);
  for (const char* m : mediaCalls) {
    EXPECT_CALL(platform.method(ui::kMediaChannel, m), Call)
        .Times(::testing::AnyNumber())
        .WillRepeatedly(::testing::Return(ui::Value()));
  }
}

}  // namespace app::testing
