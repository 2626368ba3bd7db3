// ReaderPool: the page's reader connections beside the live store's one writer (what a reader
// takes is reader_query.h's). A read that finds no reader free opens one, up to kMaxReaders.
// The first reader opened holds the store's full page cache (kStorePageCacheKib) and is lent
// whenever it is free, so the day's quick reads keep finding their pages in one warm cache; the
// others are lent only while it is (a report's second and third reads, the screen's reads while
// a long report holds the first) and keep kSpareReaderCacheKib. Full caches on every reader
// would each fill with a year's report pages and hold them for the rest of the run.
//
// Whoever changes the live connection holds the database mutex and tells the pool: close()
// before the file or its key changes (a restore's swap, a reopen), open_on() once the new
// writer is installed. close() interrupts the reads under way and waits until every lent reader
// is back and closed, so no reader outlives the file it was opened on or reads it after the
// swap; until open_on() the pool lends nothing and the page's reads go to the writer, as they
// always did. The pool keeps the key literal (zeroed when replaced or closed) to open readers
// as they are needed.
//
// Thread-safe: any command thread may lend while another closes; the pool never takes the
// database mutex, so a close under it never waits for a holder of it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "libs/platform/secret_bytes.h"
#include "libs/store_db/connection.h"

namespace qiv {

class ReaderPool {
 public:
  // Readers open at once at most: a report, the shell's badges and a sale's reads each find
  // one, and each reader's page cache fills only as far as its reads go.
  static constexpr std::size_t kMaxReaders = 3;
  // The page cache, in KiB, of each reader beside the first: the tables' upper levels and the
  // pages of the last few reads.
  static constexpr int kSpareReaderCacheKib = 8 * 1024;

  // A lent reader, given back when dropped.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    StoreConnection& connection() const { return *conn_; }
    // The pool was closed while the reader was lent: what it read may be cut short, and the
    // live store is no longer the file it was opened on.
    bool closed_meanwhile() const;

   private:
    friend class ReaderPool;
    Lease(ReaderPool* pool, std::unique_ptr<StoreConnection> conn, std::uint64_t generation);
    ReaderPool* pool_;
    std::unique_ptr<StoreConnection> conn_;
    std::uint64_t generation_;
  };

  ReaderPool() = default;
  ~ReaderPool();
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  // From now on readers open on `database` with `key_literal`, the catalogue attached from
  // `catalogue` as the writer has it. Readers of an earlier open_on are closed first.
  void open_on(std::filesystem::path database, std::filesystem::path catalogue, SecretString key_literal);

  // Opens the readers not yet open, up to kMaxReaders, on a thread of the pool's own, and
  // returns at once: a reader's opening reads the key, the schema and the catalogue (tens of
  // milliseconds on a large store), which the first reads that come together would otherwise
  // wait for. A close meanwhile ends it.
  void open_ahead();

  // Every reader closed: idle ones at once, lent ones interrupted and waited for. Lends nothing
  // until the next open_on.
  void close();

  // A reader for one read, or none: the pool is closed, every reader is lent, or a new one
  // would not open (the writer answers then).
  std::optional<Lease> lend();

  // Readers open now, lent or idle.
  std::size_t open_count() const;

  // Run with the statement's text before each read on a lent reader. Empty everywhere but in a
  // test build asked to hold marked reads; set before the pool is first used, never after.
  void set_before_read(std::function<void(std::string_view sql)> hook) { before_read_ = std::move(hook); }
  void before_read(std::string_view sql) const {
    if (before_read_) before_read_(sql);
  }

 private:
  struct Source {
    std::filesystem::path database;
    std::filesystem::path catalogue;
    SecretString key_literal;
  };

  void give_back(std::unique_ptr<StoreConnection> conn, std::uint64_t generation);
  // Among the idle readers: the full one where it is lent next, a spare one where it is lent last.
  void put_idle_locked(std::unique_ptr<StoreConnection> conn);
  void close_locked(std::unique_lock<std::mutex>& lock);
  // One more reader, opened outside the lock and counted meanwhile; none when it would not open
  // or the pool was closed meanwhile. Called and returns with `lock` held on mutex_.
  std::unique_ptr<StoreConnection> open_one(std::unique_lock<std::mutex>& lock);
  void open_ahead_of(std::uint64_t generation);

  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::optional<Source> source_;
  std::uint64_t generation_ = 0;  // raised by every close
  std::vector<std::unique_ptr<StoreConnection>> idle_;
  std::set<sqlite3*> lent_;
  std::size_t opened_ = 0;   // idle, lent and being opened
  std::size_t opening_ = 0;  // being opened outside the lock
  bool full_taken_ = false;  // the full reader is open or being opened
  sqlite3* full_ = nullptr;  // the full reader, once open
  std::function<void(std::string_view)> before_read_;
  std::thread ahead_;  // the last open_ahead's, joined by the next one and by the destructor
};

}  // namespace qiv
