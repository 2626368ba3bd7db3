// The callback the main PC's hub is given to wake the cloud worker after a counter's forwarded
// cloud_sync_now or accepted cloud_backup_now. It holds a share of the application state's
// cloud wake flag and raises it at every call; dropping the callback drops the share.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace qiv {

std::function<void()> hub_cloud_waker(std::shared_ptr<std::atomic<bool>> cloud_wake);

}  // namespace qiv
