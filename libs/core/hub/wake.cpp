/*
 * Builds a callback that co-owns an atomic flag and sets it.
 */
#include "libs/core/hub/wake.h"

#include <utility>

namespace qiv {

std::function<void()> hub_cloud_waker(std::shared_ptr<std::atomic<bool>> cloud_wake) {
  return [flag = std::move(cloud_wake)] { flag->store(true); };
}

}  // namespace qiv
