// The store's schema, one migration per version. PRAGMA user_version holds
// the version a file is at; a migration and its version step are one
// transaction, so a file is always at one version or the next.
#pragma once

#include <span>

#include "store/sqlite.h"

namespace VelmoraScheduler {

std::span<const char* const> Migrations();  // [0] takes an empty file to version 1, …
int SchemaVersion(Database& db);
// Brings the file up to `target` (default: the newest). Throws on a file
// newer than this program knows.
void Migrate(Database& db, int target = -1);

}  // namespace VelmoraScheduler
