// SealedFile: the envelope {"version":1,"sealed":"<hex>"} of the data-directory files that hold
// machine-sealed secrets: lan-hub.json and counter.json (version field 8 bits wide),
// cloud.json and fiscal-token.json (32 bits wide). `sealed` is the machine-sealed blob of the
// inner record's compact JSON. Each owner serializes and parses its own inner record and
// decides what a missing or broken file means; this layer only seals, unseals and writes
// safely. The owners call it while they hold the database state, where the sealer lives.
#pragma once

#include <filesystem>
#include <string>

#include "libs/core/common/app_error.h"
#include "libs/platform/machine_seal.h"
#include "libs/platform/result.h"
#include "libs/platform/secret_bytes.h"

namespace qiv {

enum class EnvelopeVersionWidth { Bits8, Bits32 };

struct SealedFileError {
  enum class Kind {
    NotFound,   // no such file
    Io,         // any other read or write failure
    Malformed,  // not an envelope, a version that does not fit, or a `sealed` that is not hex
    Protect,    // the machine seal failed (another PC, an altered blob, no machine key)
  };
  Kind kind;
  std::string message;
  // What the layer below said, without this layer's wording: the system's text (Io), the JSON
  // reader's or the hex decoder's description (Malformed), the sealer's sentence (Protect);
  // empty for NotFound. For owners that word the failure themselves (lan-hub.json).
  std::string detail;
};

// Seals the inner JSON, writes the envelope compactly to "<name>.json.tmp" and renames it over
// the file. The inner text is zeroed on every path. On failure the old file stays.
Result<void, SealedFileError> write_sealed_file(const MachineSealer& sealer,
                                                const std::filesystem::path& file,
                                                SecretString inner_json);

// What a failed write_sealed_file means to a command: the key vault's error for a seal that
// failed, else IO_ERROR with the system's text.
AppError app_error_from_sealed_write(const SealedFileError& e);

// How the envelope text is read. Always by the strict record reader (parse_record_text: no
// repeated key, only white space after the value). By default only the object form; with
// `array_form` (cloud.json's owner asks for it) also the two-element array [version, sealed].
struct SealedFileReading {
  bool array_form = false;
};

// The inner JSON text. Hex digits of either case and any version that fits the width are
// read. The caller parses it; the returned buffer zeroes itself when dropped.
Result<SecretString, SealedFileError> read_sealed_file(const MachineSealer& sealer,
                                                       const std::filesystem::path& file,
                                                       EnvelopeVersionWidth width,
                                                       SealedFileReading reading = {});

}  // namespace qiv
