// Benchmark of the recovery checks against the bare primitives they rest on:
//   signed text: verify_signed_text of a reset code with a 300-byte payload against
//                crypto_sign_verify_detached of the same payload and signature (target: at
//                most 1.5 times; white-space removal and decoding are linear and small);
//   recovery code: verify_recovery_code_local on a real vault against argon2id_hash_raw
//                (64 MiB, 3 passes, 1 lane) and a ChaCha20-Poly1305 open of the same wrap
//                (target: at most 1.1 times; reading the vault must not show).
// Before timing it checks that each side accepts what the other does. A recovery check is
// almost a second of Argon2id over 64 MiB, so only a few calls fit: the check and its bare
// work are called in turn (paired_cases.h).
//
//   recovery_bench [Google Benchmark flags]   wall time per call, then a table of ratios
#include <argon2.h>
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "apps/pos/bench/paired_cases.h"
#include "apps/pos/bench/ratio_reporter.h"
#include "libs/core/keys/recovery_code_check.h"
#include "libs/core/keys/signed_text.h"
#include "libs/core/keys/vault.h"
#include "libs/core/testing/tools/test_maker.h"
#include "libs/platform/base64url.h"
#include "libs/platform/hex_text.h"

namespace qiv::bench {
namespace {

constexpr const char* kCode = "0123-4567-89AB-CDEF-GHJK-1100";

[[noreturn]] void fail_check(const std::string& what) {
  std::fprintf(stderr, "recovery_bench: check failed: %s\n", what.c_str());
  std::exit(1);
}

struct SignedInputs {
  std::string text;
  std::vector<std::uint8_t> payload;
  std::vector<std::uint8_t> signature;
  VendorKey key{test_maker::vendor_public_key()};  // loaded once, as setup loads the build's
};

// A reset code whose payload is 300 bytes, as the maker's are give or take a long store id.
SignedInputs signed_inputs() {
  test_maker::Payload p{1, "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", "M1-0123456789abcdef-fedcba9876543210-00ff00ff00ff00ff",
                        "", 1'760'000'000'000, 1'760'086'400'000};
  std::string json = test_maker::payload_json(p);
  p.nonce.assign(300 - json.size(), 'n');
  SignedInputs in;
  json = test_maker::payload_json(p);
  if (json.size() != 300) fail_check("payload size");
  in.text = test_maker::reset_code(p);
  in.payload.assign(json.begin(), json.end());
  in.signature = test_maker::sign(in.payload);
  auto verified = verify_signed_text("QSR1", in.text, in.key);
  if (!verified.ok() || verified.value() != in.payload) fail_check("verify_signed_text");
  if (crypto_sign_verify_detached(in.signature.data(), in.payload.data(), in.payload.size(), in.key.bytes().data()) != 0) {
    fail_check("crypto_sign_verify_detached");
  }
  return in;
}

// A vault in a temporary folder with a recovery wrap for kCode, and the wrap's parts.
struct VaultInputs {
  std::filesystem::path root;
  DbState state;
  std::vector<std::uint8_t> blob;  // "QSS1" | salt 16 | nonce 12 | ciphertext and tag

  VaultInputs() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qiv-recovery-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) fail_check("temporary folder");
    root = tmpl;
    state = new_service_state(root / "data", {}, MachineId{});
    state.vault.sealer = MachineSealer(root / "machine.key");
    auto key = create_keystore(state.vault);
    if (!key.ok() || !set_recovery_wrap(state.vault, key.value(), kCode).ok()) fail_check("vault");
    auto file = read_keystore(state.vault);
    if (!file.ok() || !file.value().recovery_wrapped) fail_check("recovery wrap");
    blob = *hex_decode(*file.value().recovery_wrapped);
  }
  ~VaultInputs() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// The bare work of one check: the Argon2id derivation and the cipher's open.
bool bare_open(const std::vector<std::uint8_t>& blob) {
  const std::uint8_t* salt = blob.data() + 4;
  const std::uint8_t* nonce = salt + 16;
  const std::uint8_t* cipher = nonce + 12;
  const std::size_t cipher_size = blob.size() - 32;
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 64> plain{};
  if (argon2id_hash_raw(3, 65536, 1, kCode, std::strlen(kCode), salt, 16, key.data(), key.size()) != ARGON2_OK) {
    return false;
  }
  unsigned long long opened = 0;
  const bool ok = crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &opened, nullptr, cipher, cipher_size, blob.data(),
                                                            4, nonce, key.data()) == 0;
  sodium_memzero(key.data(), key.size());
  sodium_memzero(plain.data(), plain.size());
  return ok;
}

void register_cases(const SignedInputs& s, VaultInputs& v) {
  benchmark::RegisterBenchmark("signed_text/verify_signed_text", [&s](benchmark::State& st) {
    for (auto _ : st) {
      auto r = verify_signed_text("QSR1", s.text, s.key);
      benchmark::DoNotOptimize(r);
    }
  });
  benchmark::RegisterBenchmark("signed_text/bare_verify", [&s](benchmark::State& st) {
    for (auto _ : st) {
      int r = crypto_sign_verify_detached(s.signature.data(), s.payload.data(), s.payload.size(), s.key.bytes().data());
      benchmark::DoNotOptimize(r);
    }
  });
  register_paired_cases({"recovery_code/verify_recovery_code_local", "recovery_code/bare_argon2id_open", 8, 1,
                         [&v] {
                           auto r = verify_recovery_code_local(v.state, kCode);
                           if (!r.ok() || !r.value()) fail_check("the code did not verify");
                         },
                         [&v] {
                           if (!bare_open(v.blob)) fail_check("the wrap did not open");
                         }});
}


}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  using namespace qiv::bench;
  if (sodium_init() < 0) fail_check("libsodium");
  const SignedInputs signed_in = signed_inputs();
  VaultInputs vault;
  if (!bare_open(vault.blob)) fail_check("the bare open");
  register_cases(signed_in, vault);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  RatioReporter reporter(
      {
          {"signed text, 300 B", "signed_text/verify_signed_text", "signed_text/bare_verify", 1.5},
          {"recovery code check", "recovery_code/verify_recovery_code_local", "recovery_code/bare_argon2id_open", 1.1},
      },
      "ours", "bare");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratios();
  reporter.write_figures("recovery", "key recovery", "the bare library call");
  return 0;
}
