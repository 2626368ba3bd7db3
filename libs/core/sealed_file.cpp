/*
 * Stores a secret text on disk as a small JSON envelope holding a version and the sealed bytes in
 * hex, and reads it back. Writing seals first, then builds the envelope and hands it to
 * replace_file; reading undoes this in reverse, checking the envelope before the sealer sees any
 * bytes. Failures carry a kind, so a caller can tell a missing file, a failed read or write, a
 * damaged envelope and a sealer's refusal apart.
 */
#include "libs/core/sealed_file.h"

#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "libs/core/data_dir.h"
#include "libs/core/hex_text.h"
#include "libs/core/private_file.h"
#include "libs/core/records_json.h"
#include "libs/core/vault_error.h"
#include "libs/platform/json_text.h"

namespace qiv {
namespace {

SealedFileError failure(SealedFileError::Kind kind, std::string message) {
  return SealedFileError{kind, std::move(message)};
}

// One message for all envelope faults; it gives the file name without its directory.
SealedFileError malformed(const std::filesystem::path& file) {
  return failure(SealedFileError::Kind::Malformed,
                 file.filename().string() + " is not a readable sealed file");
}

}  // namespace

Result<void, SealedFileError> write_sealed_file(const MachineSealer& sealer,
                                                const std::filesystem::path& file,
                                                SecretString inner_json) {
  auto blob = sealer.protect(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(inner_json.str().data()), inner_json.size()));
  if (!blob.ok()) {
    return err(failure(SealedFileError::Kind::Protect, VaultError::protect(blob.error()).message()));
  }
  // Plain concatenation is enough because hex digits need no JSON escaping. Version 1 fits both
  // widths the reader can be asked for.
  std::string envelope = "{\"version\":1,\"sealed\":\"" + hex_lower(blob->data(), blob->size()) + "\"}";
  auto written = replace_file(file, with_json_extension(file, "json.tmp"), envelope);
  if (!written.ok()) return err(failure(SealedFileError::Kind::Io, "io error: " + written.error()));
  return {};
}

Result<SecretString, SealedFileError> read_sealed_file(const MachineSealer& sealer,
                                                       const std::filesystem::path& file,
                                                       EnvelopeVersionWidth width,
                                                       SealedFileReading reading) {
  auto text = read_whole_file(file);
  if (!text.ok()) {
    // Kept apart from other read errors so that a caller can treat a file not yet written
    // differently from one it failed to read.
    if (text.error().not_found) {
      return err(failure(SealedFileError::Kind::NotFound, file.filename().string() + " not found"));
    }
    return err(failure(SealedFileError::Kind::Io, "io error: " + text.error().text));
  }
  std::optional<nlohmann::json> envelope;
  // The record rules refuse repeated keys and admit the array form; without them an array ends as
  // malformed at the object check below.
  if (reading.record_rules) {
    auto parsed = parse_record_text(*text);
    if (parsed.ok()) envelope = std::move(parsed).value();
    // The array form carries the same two members by position.
    if (envelope && envelope->is_array() && envelope->size() == 2) {
      // [1,"ab"] becomes {"version":1,"sealed":"ab"}. Arrays of another length stay arrays and are
      // rejected below.
      envelope = nlohmann::json{{"version", (*envelope)[0]}, {"sealed", (*envelope)[1]}};
    }
  } else {
    envelope = json_text_to_value(*text);
  }
  if (!envelope || !envelope->is_object()) return err(malformed(file));
  auto version = envelope->find("version");
  // The largest version accepted is 255 or 4294967295, so 300 passes at 32 bits and is malformed
  // at 8.
  std::uint64_t limit = width == EnvelopeVersionWidth::Bits8 ? std::numeric_limits<std::uint8_t>::max()
                                                             : std::numeric_limits<std::uint32_t>::max();
  // The missing-member test must come first, as the later ones dereference the iterator. Negative
  // and fractional numbers are not stored as unsigned and fail here.
  if (version == envelope->end() || !version->is_number_unsigned() ||
      version->get<std::uint64_t>() > limit) {
    return err(malformed(file));
  }
  auto sealed = envelope->find("sealed");
  if (sealed == envelope->end() || !sealed->is_string()) return err(malformed(file));
  auto blob = hex_decode(sealed->get_ref<const std::string&>());
  if (!blob) return err(malformed(file));
  auto plaintext = sealer.unprotect(*blob);
  if (!plaintext.ok()) {
    // The envelope was well formed at this point, so the kind is Protect and not Malformed.
    return err(failure(SealedFileError::Kind::Protect, VaultError::protect(plaintext.error()).message()));
  }
  // The length is passed explicitly, so NUL bytes in the plaintext do not cut it short.
  return SecretString(std::string(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
}

}  // namespace qiv
