// The "migrations running" flag that the page's progress poll reads without the database
// mutex. The opening sequence raises it around the runner of an existing database with
// pending migrations; the guard lowers it again however that span ends.
#pragma once

#include <atomic>
#include <memory>

namespace qiv {

class MigratingGuard {
 public:
  MigratingGuard() = default;
  explicit MigratingGuard(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  ~MigratingGuard() { lower(); }
  MigratingGuard(MigratingGuard&& other) noexcept = default;
  MigratingGuard& operator=(MigratingGuard&& other) noexcept {
    if (this != &other) {
      lower();
      flag_ = std::move(other.flag_);
    }
    return *this;
  }
  MigratingGuard(const MigratingGuard&) = delete;
  MigratingGuard& operator=(const MigratingGuard&) = delete;

 private:
  void lower() {
    if (flag_) flag_->exchange(false, std::memory_order_seq_cst);
    flag_.reset();
  }

  std::shared_ptr<std::atomic<bool>> flag_;
};

// `pending`: raises the flag and answers a guard that lowers it when dropped. Otherwise an
// empty guard, and the flag is left alone.
MigratingGuard set_migrating(const std::shared_ptr<std::atomic<bool>>& flag, bool pending);

}  // namespace qiv
