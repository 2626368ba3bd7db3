// Handing the allocator's free memory back to the system once the commands have stopped for a
// moment. A report, a large answer or the boot's check (its page cache put back to its usual
// size) leaves free memory over the command threads' arenas (each keeps up to its trim
// threshold at its top, and holes below it) that no single free gives back; giving it back
// walks every arena under its lock and takes tens of milliseconds on a large heap. So it is
// done on a thread of its own, once no command has run for the idle time, and only after a
// command that ran long enough to have left much behind: quick commands and polls never start
// one, and after a day's reports the program rests at what it holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace qiv {

class IdleTrim {
 public:
  using Clock = std::chrono::steady_clock;
  // Shorter than the shell's one-second polls, so the pauses between them count as rest.
  static constexpr std::chrono::milliseconds kIdleBeforeTrim{500};
  // A command that ran this long makes a trim due.
  static constexpr std::chrono::milliseconds kLongCommand{50};

  // `trim` gives the memory back (glibc's malloc_trim when none is given).
  explicit IdleTrim(std::chrono::milliseconds idle = kIdleBeforeTrim, std::function<void()> trim = {});
  ~IdleTrim();
  IdleTrim(const IdleTrim&) = delete;
  IdleTrim& operator=(const IdleTrim&) = delete;

  // One command under way, from its construction to its end.
  class Command {
   public:
    explicit Command(IdleTrim& trim) : trim_(trim), began_(Clock::now()) { trim_.begin(); }
    ~Command() { trim_.end(Clock::now() - began_); }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

   private:
    IdleTrim& trim_;
    Clock::time_point began_;
  };

  void begin();
  // A command ended after running for `ran`.
  void end(Clock::duration ran);

 private:
  void run();

  const std::chrono::milliseconds idle_;
  const std::function<void()> trim_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t running_ = 0;
  bool due_ = false;
  Clock::time_point last_end_{};
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once everything above is set
};

}  // namespace qiv
