#pragma once

// The account slots' file servers kept in step with their accounts and running, the domestic
// applications refreshed, and the service's notice passed to the program once.

#include "app/features/home/home_run_scope.h"
#include "ui/loop/task.h"

namespace app {

// Fetches the account of every slot but the active one, applies it to that slot's file server
// and starts a sync pass with the account's devices without waiting. A slot whose account
// cannot be fetched or applied, or has no e-mail, is skipped. Never fails.
ui::Task<void> syncNonActiveSlotAccounts(HomeRunScope scope);

// The same for the active slot with its account as last fetched; nothing when none is known.
void maybeSyncFolders(HomeRunScope scope);

// Starts the file servers of every slot that should run.
void kickSlotAutostart(HomeRunScope scope);

// Detects the domestic applications again and restarts a running tunnel when their set changed.
ui::Task<void> seedRuBypassApps(HomeRunScope scope);

// Passes a new service notice to the program, once per notice. Never fails.
ui::Task<void> maybeNotifySystemMessage(HomeRunScope scope);

}  // namespace app
