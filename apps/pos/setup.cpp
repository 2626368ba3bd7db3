#include "apps/pos/setup.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "apps/pos/autostart.h"
#include "apps/pos/lan/counter_mode.h"
#include "apps/pos/workers.h"
#include "libs/cloud/cloud_agent.h"
#include "libs/cloud/cloud_config.h"
#include "libs/core/backend/cloud_client.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/fiscal/relay.h"
#include "libs/core/keys/built_in_keys.h"
#include "libs/core/store/machine_id.h"
#include "qiv/build_settings.h"

namespace qiv {
namespace {

// The maker key text of that name: the build's, unless a test build's settings name another
// ({"keys":{"vendor":…}}), which is then read by the same rules (a value that is not text is
// no key).
std::string key_text(const nlohmann::json& test_settings, const char* name, std::string_view built_in) {
  auto keys = test_settings.find("keys");
  if (keys == test_settings.end() || !keys->is_object()) return std::string(built_in);
  auto text = keys->find(name);
  if (text == keys->end()) return std::string(built_in);
  return text->is_string() ? text->get<std::string>() : std::string();
}

// This PC's identity. A test build may read the machine's facts under another root, so that
// several programs on one machine are several PCs (a main PC keeps one device per machine).
MachineId this_machine(const nlohmann::json& test_settings) {
  auto root = test_settings.find("machineFactsRoot");
  if (root == test_settings.end() || !root->is_string()) return machine_id();
  return hash_machine_facts(read_machine_facts(root->get<std::string>()));
}

// The CA a test build trusts its stand-in backend by ({"cloud": {"caFile": "..."}}); a shipped
// build's test settings are empty, so no file can add trust there.
std::string cloud_ca_file(const nlohmann::json& test_settings) {
  auto cloud = test_settings.find("cloud");
  if (cloud == test_settings.end() || !cloud->is_object()) return {};
  auto ca = cloud->find("caFile");
  return ca != cloud->end() && ca->is_string() ? ca->get<std::string>() : std::string();
}

// A test build asked to die right after a fiscal journal line ({"fiscal":
// {"exitAfterJournalLine": true}}): the kill test's crash between the journal and the database.
bool exit_after_journal_line(const nlohmann::json& test_settings) {
  auto fiscal = test_settings.find("fiscal");
  if (fiscal == test_settings.end() || !fiscal->is_object()) return false;
  auto exit = fiscal->find("exitAfterJournalLine");
  return exit != fiscal->end() && exit->is_boolean() && exit->get<bool>();
}

// A test build asked to hold marked reads ({"holdReads": "<marker>"}, the marker lower-case
// letters, digits and "-"): a page read whose text holds the marker waits on its reader, as a
// long read would, until the test puts a file "<marker>.release" into the data directory. It
// shows a read answered while another still runs, and a swap waiting for a read under way.
std::function<void(std::string_view)> read_hold(const nlohmann::json& test_settings,
                                                const std::filesystem::path& data_dir) {
  auto marker = test_settings.find("holdReads");
  if (marker == test_settings.end() || !marker->is_string()) return {};
  std::string text = marker->get<std::string>();
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
      })) {
    return {};
  }
  std::filesystem::path release = data_dir / (text + ".release");
  return [text, release](std::string_view sql) {
    if (sql.find(text) == std::string_view::npos) return;
    std::error_code ec;
    while (!std::filesystem::exists(release, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
}

}  // namespace

Result<SetupOutcome, std::string> setup_app(const std::filesystem::path& data_dir,
                                            const std::filesystem::path& install_path,
                                            const nlohmann::json& test_settings) {
  install_logger(data_dir);  // without a log file start-up goes on
  log_info(log_target::kApp, std::string("starting Quorvex ") + build::kVersion);
  apply_autostart_setting(data_dir, install_path);

  // A malformed vendor key is a build fault: nothing is built and no database is opened.
  auto vendor_key = vendor_public_key(key_text(test_settings, "vendor", build::kVendorPublicKeyHex));
  if (!vendor_key.ok()) {
    log_error(log_target::kApp, vendor_key.error());
    return err(std::move(vendor_key).error());
  }
  // Read once: a changed variable counts from the next start. The address is not logged.
  Result<CloudConfig, NoCloudConfig> config = cloud_config_from_env();
  if (!config.ok() && config.error() == NoCloudConfig::NotHttps) {
    log_warn(log_target::kCloud, "the cloud address is not an https address; cloud backup is off");
  }

  auto escrow_key = escrow_public_key(key_text(test_settings, "escrow", build::kEscrowPublicKeyHex));
  MachineId machine = this_machine(test_settings);
  DbState db = new_service_state(data_dir, vendor_key.value(), std::move(machine), escrow_key);
  // At once, as a power cut would: no destructor, no flush, no database write after the line.
  if (exit_after_journal_line(test_settings)) db.after_fiscal_journal_line = [] { ::_exit(kExitAfterJournalLine); };
  db.readers->set_before_read(read_hold(test_settings, data_dir));

  // The fiscal gateway relays through the same client, so both exist or neither does.
  std::shared_ptr<CloudClient> cloud;
  std::shared_ptr<FiscalGateway> fiscal;
  if (config.ok()) {
    cloud = std::make_shared<CloudClient>(std::move(config).value(),
                                          new_cloud_http_agent({.extra_ca_file = cloud_ca_file(test_settings)}));
    fiscal = std::make_shared<FbrRelayGateway>(cloud);
  }

  SetupOutcome out;
  out.state = new_app_state(std::move(db), std::move(cloud), std::move(fiscal));
  out.counter_mode = start_counter_mode_at_boot(*out.state);
  if (out.counter_mode) log_info(log_target::kApp, "counter mode");
  return out;
}

bool start_workers(const std::shared_ptr<AppState>& state) {
  WorkerHooks hooks = default_worker_hooks();
  try {
    std::thread([state, hooks] { outbox_housekeeping_loop(state, hooks); }).detach();
    // Started even without a cloud client; it then ends at once.
    std::thread([state, hooks] { cloud_worker_loop(state, hooks); }).detach();
    if (std::shared_ptr<FiscalGateway> gateway = state->fiscal) {
      std::thread([state, gateway, hooks] { fiscal_worker_loop(state, gateway, hooks); }).detach();
    }
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace qiv
