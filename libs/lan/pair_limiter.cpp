/*
 * Sweeps, counts and records under a single lock, so two simultaneous requests from one peer
 * cannot both take its fifth place.
 */
#include "libs/lan/pair_limiter.h"

#include <algorithm>

namespace qiv {
namespace {

constexpr std::size_t kAttemptsPerWindow = 5;
constexpr std::chrono::seconds::rep kWindowSeconds = 60;

}  // namespace

bool PairAttemptLimiter::allow(std::string_view peer, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Sweeping all peers, not just the caller, keeps addresses that went quiet from piling up.
  for (auto it = attempts_.begin(); it != attempts_.end();) {
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [now](Clock::time_point t) {
                                // The cast drops fractions: 59.9 seconds counts as 59 and stays.
                                return std::chrono::duration_cast<std::chrono::seconds>(now - t).count() >=
                                       kWindowSeconds;
                              }),
               list.end());
    it = list.empty() ? attempts_.erase(it) : std::next(it);
  }
  auto found = attempts_.find(peer);
  if (found == attempts_.end()) found = attempts_.emplace(std::string(peer), std::vector<Clock::time_point>{}).first;
  if (found->second.size() >= kAttemptsPerWindow) return false;
  found->second.push_back(now);
  return true;
}

}  // namespace qiv
