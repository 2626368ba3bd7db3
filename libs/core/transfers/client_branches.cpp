/*
 * Answers the branch list from the cloud when it can be fetched and from the copy kept by an
 * earlier fetch otherwise. A missing client or login leads straight to the kept copy, and a failed
 * fetch does so only when the cloud is offline.
 */
#include "libs/core/transfers/client_branches.h"

#include <optional>
#include <utility>

#include "libs/core/backend/cloud_calls.h"
#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/transfers/inbox.h"

namespace qiv {

Result<std::vector<Branch>, AppError> load_client_branches(std::mutex& db_mutex, DbState& db, CloudClient* cloud,
                                                           std::int64_t now) {
  // Takes the database mutex itself, so it must not be called with that mutex held: std::mutex is
  // not recursive. The block that loads the login closes before the first call for this reason.
  auto kept_list = [&]() {
    std::lock_guard lock(db_mutex);
    return read_client_branches(db);
  };

  std::optional<DeviceCredentials> login;
  {
    std::lock_guard lock(db_mutex);
    login = load_cloud_credentials(db);
  }
  if (cloud == nullptr || !login) {
    std::optional<std::vector<Branch>> kept = kept_list();
    if (!kept) return err(AppError::cloud_not_linked());
    return std::move(*kept);
  }

  auto fetched = fetch_client_branches(*cloud, *login);
  if (!fetched.ok()) {
    if (fetched.error().kind != CloudError::Kind::Offline) return err(AppError::from(fetched.error()));
    // The kept list's time stays as it was, so the page can tell an answer from the cache.
    std::optional<std::vector<Branch>> kept = kept_list();
    if (!kept) return err(AppError::from(fetched.error()));
    return std::move(*kept);
  }
  std::vector<Branch> branches = std::move(fetched).value();
  {
    std::lock_guard lock(db_mutex);
    if (auto saved = save_client_branches(db, branches, now); !saved.ok()) return err(std::move(saved).error());
  }
  return branches;
}

}  // namespace qiv
