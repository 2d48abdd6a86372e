#pragma once

// The one sentence the file server panel shows for the outcome of the last sync pass.

#include <string>

#include "app/features/fileserver/sync_info.h"

namespace app {

class AppLocalizations;

std::string syncInfoText(const AppLocalizations& l10n, const SyncInfo& info);

}  // namespace app
