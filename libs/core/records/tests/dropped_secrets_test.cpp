// The records that carry a secret (the cloud login's password, the shop's fiscal token) zero it
// when a copy of them is dropped, as the database key's buffers do. Each record is made in
// storage the test keeps, so what the dropped record leaves there can be read back; the secrets
// are short enough to live inside the record itself.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <string_view>

#include "libs/core/records/cloud.h"
#include "libs/core/records/fiscal.h"

namespace qiv {
namespace {

// Whether the bytes of `secret` are still anywhere in the storage a dropped record held.
template <class Record, class Make>
bool left_behind(std::string_view secret, Make make) {
  alignas(Record) unsigned char storage[sizeof(Record)] = {};
  auto* record = new (storage) Record(make());
  record->~Record();
  const std::string_view left(reinterpret_cast<const char*>(storage), sizeof storage);
  return left.find(secret) != std::string_view::npos;
}

TEST(DroppedSecrets, ACopyOfTheCloudLoginZeroesItsPassword) {
  const DeviceCredentials login{"device-1", "till@stand-in.test", "pw-7Kq2", "store-1"};
  EXPECT_FALSE(left_behind<DeviceCredentials>("pw-7Kq2", [&] { return login; }));
  EXPECT_EQ(login.password, "pw-7Kq2");  // the copy's, not the original's
  // The read of a sealed login hands out such a record too.
  EXPECT_FALSE(left_behind<DeviceCredentials>("pw-7Kq2", [&] {
    return read_record_text(serialize_device_credentials(login), &read_device_credentials).value();
  }));
}

TEST(DroppedSecrets, ACopyOfTheFiscalTokenRecordZeroesItsToken) {
  EXPECT_FALSE(left_behind<FiscalTokenOwned>("tok-9Zx", [] { return FiscalTokenOwned{"tok-9Zx", true}; }));
}

}  // namespace
}  // namespace qiv
