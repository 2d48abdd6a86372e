#pragma once

// The camera's reader of QR codes, a facility of the platform. This desktop has none, so the
// provider gives none; a platform with a camera, or a test, supplies one.

#include <memory>
#include <string>

#include "ui/loop/task.h"
#include "ui/state/provider.h"

namespace app {

class QrScanner {
 public:
  virtual ~QrScanner() = default;
  // The text of the next code the camera sees.
  virtual ui::Task<std::string> scan() = 0;
};

inline const auto qrScannerProvider =
    ui::Provider<std::shared_ptr<QrScanner>>([](ui::Ref&) { return std::shared_ptr<QrScanner>(); });

}  // namespace app
