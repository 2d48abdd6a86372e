#pragma once

// The account slots' file servers kept in step with their accounts and running, the domestic
// applications refreshed, and the service's notice passed to the program once.

#include "app/features/home/home_ops_context.h"
#include "ui/loop/task.h"

namespace app {

// Fetches the account of every slot but the active one, applies it to that slot's file server
// and starts a sync pass with the account's devices without waiting. A slot whose account
// cannot be fetched or applied, or has no e-mail, is skipped. Never fails.
ui::Task<void> syncNonActiveSlotAccounts(HomeOpsContext context);

// The same for the active slot with its account as last fetched; nothing when none is known.
void maybeSyncFolders(HomeOpsContext context);

// Starts the file servers of every slot that should run.
void kickSlotAutostart(HomeOpsContext context);

// Detects the domestic applications again and restarts a running tunnel when their set changed.
ui::Task<void> seedRuBypassApps(HomeOpsContext context);

// Passes a new service notice to the program, once per notice. Never fails.
ui::Task<void> maybeNotifySystemMessage(HomeOpsContext context);

}  // namespace app
