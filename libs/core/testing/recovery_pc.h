// The key-recovery tests' PC: a temporary folder holding its data directory and its own
// machine key file (another folder is another computer: its vault cannot be unsealed here),
// the test maker keys, and a machine identity of the test's choosing. The store database is
// opened through open_database with the embedded migrations, as at start-up. Test support only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "libs/core/keys/database_key.h"
#include "libs/core/store/db_state.h"

namespace qiv::testing {

// Three fixed, known components.
MachineId test_machine();

class RecoveryPc {
 public:
  struct Options {
    bool escrow_key = true;  // the build carries the test key-recovery key
    MachineId machine = test_machine();
  };

  RecoveryPc() : RecoveryPc(Options{}) {}
  explicit RecoveryPc(Options options);
  ~RecoveryPc();
  RecoveryPc(const RecoveryPc&) = delete;
  RecoveryPc& operator=(const RecoveryPc&) = delete;

  // Opens (making when new) the store database for `store_id`. Call under ASSERT_NO_FATAL_FAILURE.
  void open(const std::string& store_id);
  // The database key, from the vault's machine wrap.
  DatabaseKey key();
  void exec(std::string_view sql);

  DbState& state() { return state_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir() const { return root_ / "data"; }

 private:
  std::filesystem::path root_;
  DbState state_;
};

}  // namespace qiv::testing
