// CloudError: the failures of the hosted-backend client. The shared error type derives one
// code per kind; a refused transfer carries the cloud's own code, which is passed on as given.
#pragma once

#include <string>

namespace qiv {

struct CloudError {
  enum class Kind {
    Offline, Unauthorized, DeviceInactive, BadRows, Server, AlreadyTaken, AlreadyReceiving,
    NotReceiving, TransferNotFound, TransferRefused, ClientChanged
  };

  Kind kind;
  std::string text;  // Offline, BadRows, Server; TransferRefused: the cloud's message
  std::string code;  // TransferRefused: the cloud's code

  static CloudError offline(std::string t) { return {Kind::Offline, std::move(t), {}}; }
  static CloudError unauthorized() { return {Kind::Unauthorized, {}, {}}; }
  static CloudError device_inactive() { return {Kind::DeviceInactive, {}, {}}; }
  static CloudError bad_rows(std::string t) { return {Kind::BadRows, std::move(t), {}}; }
  static CloudError server(std::string t) { return {Kind::Server, std::move(t), {}}; }
  static CloudError already_taken() { return {Kind::AlreadyTaken, {}, {}}; }
  static CloudError already_receiving() { return {Kind::AlreadyReceiving, {}, {}}; }
  static CloudError not_receiving() { return {Kind::NotReceiving, {}, {}}; }
  static CloudError transfer_not_found() { return {Kind::TransferNotFound, {}, {}}; }
  static CloudError transfer_refused(std::string code, std::string message) {
    return {Kind::TransferRefused, std::move(message), std::move(code)};
  }
  static CloudError client_changed() { return {Kind::ClientChanged, {}, {}}; }

  std::string message() const {
    switch (kind) {
      case Kind::Offline: return "offline: " + text;
      case Kind::Unauthorized: return "the cloud did not accept this computer's sign-in";
      case Kind::DeviceInactive: return "another computer is now linked to this store's cloud backup";
      case Kind::BadRows: return "the cloud rejected the data: " + text;
      case Kind::Server: return "cloud error: " + text;
      case Kind::AlreadyTaken: return "the other branch already claimed this transfer";
      case Kind::AlreadyReceiving:
        return "the other branch is already receiving this transfer, so it cannot be cancelled";
      case Kind::NotReceiving: return "the cloud is not waiting for this transfer's completion";
      case Kind::TransferNotFound: return "this transfer is not in the cloud";
      case Kind::TransferRefused: return "the cloud refused this transfer (" + code + "): " + text;
      case Kind::ClientChanged:
        return "this transfer now belongs to a different business account; contact support before "
               "cancelling";
    }
    return {};
  }
};

}  // namespace qiv
