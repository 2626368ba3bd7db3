#include "libs/store_db/reader_pool.h"

#include <pthread.h>

#include <chrono>
#include <exception>
#include <string>
#include <system_error>

#include "libs/store_db/catalog_attach.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/sql_exec.h"

namespace qiv {
namespace {

// A lent reader may be between statements when it is interrupted (the library then forgets the
// interrupt as its next statement starts), so a close asks again until every reader is back.
constexpr auto kInterruptAgainAfter = std::chrono::milliseconds(20);

// `spare`: a reader beside the first, whose page cache is cut down to kSpareReaderCacheKib.
std::unique_ptr<StoreConnection> open_reader(const std::filesystem::path& database,
                                             const std::filesystem::path& catalogue, std::string_view key_literal,
                                             bool spare) {
  try {
    auto opened = open_keyed_reader(database, key_literal);
    if (!opened.ok()) return nullptr;
    std::unique_ptr<StoreConnection> conn = std::move(opened).value();
    if (!attach_catalog(*conn, catalogue).ok()) return nullptr;
    if (spare) {
      const std::string cache = "PRAGMA main.cache_size = -" + std::to_string(ReaderPool::kSpareReaderCacheKib) + ";";
      if (!exec_batch(conn->handle(), cache).ok()) return nullptr;
    }
    return conn;
  } catch (const std::exception&) {
    return nullptr;  // out of memory: the writer answers, as when every reader is lent
  }
}

}  // namespace

ReaderPool::Lease::Lease(ReaderPool* pool, std::unique_ptr<StoreConnection> conn, std::uint64_t generation)
    : pool_(pool), conn_(std::move(conn)), generation_(generation) {}

ReaderPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), conn_(std::move(other.conn_)), generation_(other.generation_) {
  other.pool_ = nullptr;
}

ReaderPool::Lease::~Lease() {
  if (pool_ != nullptr && conn_) pool_->give_back(std::move(conn_), generation_);
}

bool ReaderPool::Lease::closed_meanwhile() const {
  std::lock_guard lock(pool_->mutex_);
  return pool_->generation_ != generation_;
}

ReaderPool::~ReaderPool() {
  std::thread ahead;
  {
    std::unique_lock lock(mutex_);
    close_locked(lock);
    ahead = std::move(ahead_);
  }
  if (ahead.joinable()) ahead.join();
}

void ReaderPool::open_on(std::filesystem::path database, std::filesystem::path catalogue, SecretString key_literal) {
  std::unique_lock lock(mutex_);
  close_locked(lock);
  source_.emplace(Source{std::move(database), std::move(catalogue), std::move(key_literal)});
}

void ReaderPool::close() {
  std::unique_lock lock(mutex_);
  close_locked(lock);
}

void ReaderPool::close_locked(std::unique_lock<std::mutex>& lock) {
  ++generation_;
  source_.reset();
  opened_ -= idle_.size();
  idle_.clear();
  full_taken_ = false;
  full_ = nullptr;
  while (!lent_.empty() || opening_ > 0) {
    // Safe from this thread: a lent reader is closed only once it is back, under this lock.
    for (sqlite3* db : lent_) sqlite3_interrupt(db);
    returned_.wait_for(lock, kInterruptAgainAfter);
  }
}

std::optional<ReaderPool::Lease> ReaderPool::lend() {
  std::unique_lock lock(mutex_);
  if (!source_) return std::nullopt;
  if (!idle_.empty()) {
    std::unique_ptr<StoreConnection> conn = std::move(idle_.back());
    idle_.pop_back();
    lent_.insert(conn->handle());
    return Lease(this, std::move(conn), generation_);
  }
  if (opened_ >= kMaxReaders) return std::nullopt;
  std::unique_ptr<StoreConnection> conn = open_one(lock);
  if (!conn) return std::nullopt;
  lent_.insert(conn->handle());
  return Lease(this, std::move(conn), generation_);
}

std::unique_ptr<StoreConnection> ReaderPool::open_one(std::unique_lock<std::mutex>& lock) {
  ++opened_;
  ++opening_;
  const bool full = !full_taken_;
  full_taken_ = true;
  const std::uint64_t generation = generation_;
  const std::filesystem::path database = source_->database;
  const std::filesystem::path catalogue = source_->catalogue;
  SecretString key(std::string(source_->key_literal.view()));
  lock.unlock();
  std::unique_ptr<StoreConnection> conn = open_reader(database, catalogue, key.view(), !full);
  lock.lock();
  --opening_;
  if (!conn || generation != generation_) {
    // Closed before the close that waits for it can go on: the file must be let go by then.
    conn.reset();
    --opened_;
    if (full && generation == generation_) full_taken_ = false;
    returned_.notify_all();
    return nullptr;
  }
  if (full) full_ = conn->handle();
  return conn;
}

void ReaderPool::open_ahead() {
  std::thread previous;
  {
    std::lock_guard lock(mutex_);
    if (!source_) return;
    previous = std::move(ahead_);
    try {
      ahead_ = std::thread([this, generation = generation_] { open_ahead_of(generation); });
    } catch (const std::system_error&) {
      // No thread to spare: the readers open as reads first need them.
    }
  }
  if (previous.joinable()) previous.join();
}

void ReaderPool::open_ahead_of(std::uint64_t generation) {
  pthread_setname_np(pthread_self(), "qiv-readers");
  std::unique_lock lock(mutex_);
  while (source_ && generation == generation_ && opened_ < kMaxReaders) {
    std::unique_ptr<StoreConnection> conn = open_one(lock);
    if (!conn) return;
    put_idle_locked(std::move(conn));
  }
}

void ReaderPool::give_back(std::unique_ptr<StoreConnection> conn, std::uint64_t generation) {
  std::unique_lock lock(mutex_);
  lent_.erase(conn->handle());
  if (generation == generation_ && source_) {
    put_idle_locked(std::move(conn));
  } else {
    --opened_;
    // Closed before the close that waits for it can go on: the file must be let go by then.
    conn.reset();
  }
  returned_.notify_all();
}

void ReaderPool::put_idle_locked(std::unique_ptr<StoreConnection> conn) {
  const bool full = conn->handle() == full_;
  idle_.insert(full ? idle_.end() : idle_.begin(), std::move(conn));
}

std::size_t ReaderPool::open_count() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace qiv
