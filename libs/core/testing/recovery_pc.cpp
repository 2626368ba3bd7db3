/*
 * Builds a service state in a fresh temporary folder and runs a store database through it. The
 * constructor sets the keys, machine and sealer, open must succeed before exec uses the
 * connection, and the destructor drops that connection before it deletes the folder.
 */
#include "libs/core/testing/recovery_pc.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "libs/core/keys/vault.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/core/testing/tools/test_maker.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/sql_exec.h"

namespace qiv::testing {

namespace fs = std::filesystem;

MachineId test_machine() {
  MachineId id;
  id.components = {"0123456789abcdef", "fedcba9876543210", "00ff00ff00ff00ff"};
  return id;
}

RecoveryPc::RecoveryPc(Options options) {
  std::string tmpl = (fs::temp_directory_path() / "qiv-recovery-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so tmpl has to be a writable string.
  root_ = ::mkdtemp(tmpl.data());
  std::optional<std::array<std::uint8_t, 32>> escrow;
  if (options.escrow_key) escrow = test_maker::escrow_public_key();
  state_ = new_service_state(data_dir(), test_maker::vendor_public_key(), options.machine, escrow);
  state_.vault.sealer = MachineSealer(root_ / "state" / "machine.key");
}

RecoveryPc::~RecoveryPc() {
  state_.connection.reset();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ec);
}

void RecoveryPc::open(const std::string& store_id) {
  auto opened = open_database(state_, store_id);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  ASSERT_TRUE(database_open(state_));
}

DatabaseKey RecoveryPc::key() {
  auto key = unlock_with_dpapi(state_.vault);
  EXPECT_TRUE(key.ok()) << key.error().message();
  return std::move(key).value();
}

void RecoveryPc::exec(std::string_view sql) {
  auto r = exec_batch(state_.connection->handle(), sql);
  ASSERT_TRUE(r.ok()) << r.error().message() << "\n" << sql;
}

}  // namespace qiv::testing
