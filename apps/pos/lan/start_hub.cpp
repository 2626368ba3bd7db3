#include "apps/pos/lan/start_hub.h"

#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/asio/ip/tcp.hpp>

#include "apps/pos/lan/hub_advertisement.h"

#include "libs/core/common/log.h"
#include "libs/core/hub/handler.h"
#include "libs/core/hub/identity.h"
#include "libs/core/hub/wake.h"
#include "libs/core/store/name.h"
#include "libs/lan/hub_tls_config.h"
#include "libs/store_db/service_queries.h"
#include "qiv/build_settings.h"

namespace qiv {
namespace {

constexpr std::string_view kMainNameSql = "SELECT name FROM devices WHERE kind = 'main' AND deleted_at IS NULL LIMIT 1";
constexpr std::string_view kDefaultMainName = "Main PC";

// A start may go on from a stand-alone PC, or a main PC whose hub does not serve.
bool may_start(const LanMode& mode) {
  if (std::holds_alternative<LanSingle>(mode)) return true;
  const auto* main = std::get_if<LanMain>(&mode);
  return main != nullptr && !main->hub;
}

bool may_start(LanState& lan) {
  std::lock_guard lock(lan.mutex);
  return may_start(lan.mode);
}

// Puts `next` in place unless, meanwhile, this PC became a counter or unpaired or another
// start recorded a running hub. Either way `next` comes back holding what the caller must drop
// once the mutex is released: the mode replaced, or its own offer.
bool settle(LanState& lan, LanMode& next) {
  std::lock_guard lock(lan.mutex);
  if (!may_start(lan.mode)) return false;
  std::swap(lan.mode, next);
  return true;
}

struct HubFacts {
  std::string store_id;
  std::string store_name;
  std::string main_name;
  HubCertificate identity;
};

// The main PC's own read, without the counters' authorizer: a text name, else the default.
std::string main_pc_name(StoreConnection& conn) {
  auto row = query_one<std::string>(conn, kMainNameSql, {}, [](const ServiceRow& r) { return r.text(0); });
  if (!row.ok() || !row.value().found()) return std::string(kDefaultMainName);
  return std::move(row).value().value();
}

// Under the database mutex: none without an open store.
Result<std::optional<HubFacts>, AppError> read_hub_facts(DbCell& db) {
  std::lock_guard lock(db.mutex);
  DbState& state = db.state;
  if (!database_open(state)) return std::optional<HubFacts>();
  std::string main_name = main_pc_name(*state.connection);
  std::string store_name = store_name_setting(state);
  auto identity = load_hub_identity(state);
  if (!identity.ok()) return err(std::move(identity).error());
  return std::optional<HubFacts>(
      HubFacts{*state.store_id, std::move(store_name), std::move(main_name), std::move(identity).value()});
}

// Steps from the facts to a listening, announced hub.
Result<std::unique_ptr<RunningHub>, AppError> serve(AppState& state, const HubFacts& facts, std::uint16_t port,
                                                    const HubStartOptions& options) {
  auto handler = std::make_shared<HubHandler>(build::kVersion, certificate_fingerprint_hex(facts.identity), state.db,
                                              hub_clock(), hub_cloud_waker(state.cloud_wake));
  auto tls = build_hub_tls_config(facts.identity);
  if (!tls.ok()) return err(AppError::io(tls.error().message()));
  auto hub = start_running_hub(boost::asio::ip::tcp::endpoint(options.bind_address, port), std::move(tls).value(),
                               std::move(handler));
  if (!hub.ok()) return err(AppError::io("port " + std::to_string(port) + ": " + io_error_text(hub.error())));
  const std::uint16_t bound = hub.value()->port();
  log_info(log_target::kLan, "serving counters on port " + std::to_string(bound));
  auto advertised =
      options.advertise(HubAnnouncement{facts.store_id, facts.store_name, facts.main_name, build::kVersion, bound});
  if (advertised.ok()) {
    hub.value()->set_advertisement(std::move(advertised).value());
  } else {
    log_warn(log_target::kLan,
             std::string(kNotAdvertisedWarning) + advertised.error().message);
  }
  return std::move(hub).value();
}

// Counters cannot connect until a retry succeeds; the error's sentence is what the owner reads.
void record_failure(LanState& lan, std::uint16_t port, const AppError& error) {
  LanMode next = LanMain{nullptr, port, error.message};
  if (settle(lan, next)) {
    log_error(log_target::kLan, "cannot serve counters on port " + std::to_string(port) + ": " + error.message);
  }
}

}  // namespace

Result<std::unique_ptr<HubAdvertisement>, AppError> advertise_on_network(const HubAnnouncement& a) {
  return advertise_hub(a.store_id, a.store_name, a.main_name, a.version, a.port);
}

HubStartOptions hub_start_options(const CommandServices* services) {
  HubStartOptions options;
  if (services == nullptr || !services->test_settings.is_object()) return options;
  const nlohmann::json& test_settings = services->test_settings;
  auto named = test_settings.find("lanBindAddress");
  if (named == test_settings.end() || !named->is_string()) return options;
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(named->get_ref<const std::string&>(), ec);
  if (!ec) options.bind_address = address;
  return options;
}

void start_hub(AppState& state, std::uint16_t port, const HubStartOptions& options) {
  if (!may_start(*state.lan)) return;
  auto facts = read_hub_facts(*state.db);
  if (!facts.ok()) return record_failure(*state.lan, port, facts.error());
  if (!facts.value()) {
    LanMode single = LanSingle{};
    settle(*state.lan, single);
    return;
  }
  auto hub = serve(state, *facts.value(), port, options);
  if (!hub.ok()) return record_failure(*state.lan, port, hub.error());
  // A losing start's hub comes back in `next` and stops when it goes out of scope here.
  LanMode next = LanMain{std::move(hub).value(), port, std::nullopt};
  settle(*state.lan, next);
}

}  // namespace qiv
