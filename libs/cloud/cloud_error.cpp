/*
 * Turns a CloudError into its English sentence, adding the carried text or refusal code for the
 * kinds that have one.
 */
#include "libs/cloud/cloud_error.h"

namespace qiv {

std::string describe_cloud_error(const CloudError& error) {
  using Kind = CloudError::Kind;
  // With no default label, a compiler that checks enum switches can point out a kind added without
  // a sentence.
  switch (error.kind) {
    case Kind::Offline: return "offline: " + error.text;
    case Kind::Unauthorized: return "the cloud did not accept this computer's sign-in";
    case Kind::DeviceInactive: return "another computer is now linked to this store's cloud backup";
    case Kind::BadRows: return "the cloud rejected the data: " + error.text;
    case Kind::Server: return "cloud error: " + error.text;
    case Kind::AlreadyTaken: return "the other branch already claimed this transfer";
    case Kind::AlreadyReceiving:
      return "the other branch is already receiving this transfer, so it cannot be cancelled";
    case Kind::NotReceiving: return "the cloud is not waiting for this transfer's completion";
    case Kind::TransferNotFound: return "this transfer is not in the cloud";
    case Kind::TransferRefused:
      // Code BAD_SUMMARY with text "too old" gives "the cloud refused this transfer (BAD_SUMMARY):
      // too old".
      return "the cloud refused this transfer (" + error.code + "): " + error.text;
    case Kind::ClientChanged:
      return "this transfer now belongs to a different business account; contact support before "
             "cancelling";
  }
  // Reached only when `kind` holds a value outside the enumerators; the sentence is then empty.
  return {};
}

}  // namespace qiv
