// The fingerprint of a build's database migrations: what a counter and its main PC compare in
// their handshake, so a counter never reads or writes the main PC's store with another idea
// of its schema. It covers the migrations' names only, not their SQL. Pure; any thread.
#pragma once

#include <span>
#include <string>

#include "libs/store_db/migrations.h"

namespace qiv {

// SHA-256 of every migration name (the file name without ".sql"), in ascending byte order,
// each followed by one line feed, as 64 lower-case hex digits.
std::string migrations_fingerprint(std::span<const Migration> migrations);

// The fingerprint of the migrations embedded in this build.
std::string migrations_fingerprint();

}  // namespace qiv
