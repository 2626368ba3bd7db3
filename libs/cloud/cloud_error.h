// CloudError: the failures of the hosted-backend client, each kind with its English sentence.
// The shared error type derives one code per kind (AppError::from in libs/core); a refused
// transfer reaches the page under its refusal code. Plain values: any thread may use them.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qiv {

struct CloudError {
  enum class Kind {
    Offline, Unauthorized, DeviceInactive, BadRows, Server, AlreadyTaken, AlreadyReceiving,
    NotReceiving, TransferNotFound, TransferRefused, ClientChanged
  };

  Kind kind;
  std::string text;  // Offline, BadRows, Server; TransferRefused: the cloud's message
  std::string code;  // TransferRefused: the refusal code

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

  // The kind's sentence (describe_cloud_error), the message of the AppError that carries it.
  std::string message() const;
};

// The refusal codes the transfer endpoint may answer. A refusal read from an answer holds one
// of these constants, never the answer's own text.
inline constexpr std::array<std::string_view, 6> kTransferRefusalCodes = {
    "BAD_PAYLOAD", "BAD_DESTINATION", "PAYLOAD_MISMATCH", "BAD_SUMMARY", "PAYLOAD_TOO_LARGE",
    "SUMMARY_TOO_LARGE"};

// The kind's sentence, with the carried text where the kind has one: "offline: {text}",
// "cloud error: {text}", "the cloud refused this transfer ({code}): {text}", and so on.
std::string describe_cloud_error(const CloudError& error);

inline std::string CloudError::message() const { return describe_cloud_error(*this); }

}  // namespace qiv
