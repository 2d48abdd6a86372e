#include "app/core_entry.h"
