// The schema migrations: named SQL texts applied in name order. The embedded set is every
// top-level migrations/*.sql of the source tree, checked and compiled into the executable
// by the build (tools/embed_migrations.cpp); tests pass fixture sets of their own.
#pragma once

#include <span>
#include <string_view>

namespace qiv {

struct Migration {
  std::string_view name;  // the file name without ".sql", e.g. "0000_init"
  std::string_view sql;   // the whole file text
};

// The embedded set, sorted by name in byte order (the four-digit prefix decides).
std::span<const Migration> embedded_migrations();

}  // namespace qiv
