/*
 * Seals bytes into blobs that open only with this computer's key file, and opens them again. Both
 * directions find the key file, read exactly 32 bytes from it and derive the cipher key afresh, so
 * no key is kept between calls. Sealing may create the key file first and then reads it back;
 * opening only reads it. Blob layout, derivation input and additional data are built from the same
 * constants on both sides, so changing one of them leaves existing blobs unopenable.
 */
#include "libs/platform/machine_seal.h"

#include "libs/platform/unique_fd.h"

#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "libs/platform/private_dirs.h"
#include "libs/platform/random_bytes.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "QMS1";
constexpr std::string_view kKdfContext = "machine-seal/1";
constexpr std::size_t kMachineKeyBytes = 32;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kCipherKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
// The label enters both the key derivation and the additional data, so a changed label opens no
// earlier blob.
static_assert(kMachineSealLabel.size() == 12);
// Ties the header's 4 + 24 + 16 = 44 to the library's sizes. Both directions size buffers with the
// sum but place the parts with the single sizes, so a mismatch must stop the build.
static_assert(kMachineSealOverhead ==
              kMagic.size() + kNonceBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES);

// One sentence for every blob this machine key cannot open, as DPAPI gives one error for a
// foreign, truncated or altered blob.
constexpr const char* kNotOpenable = "the data was sealed on another machine or has been altered";

// At most one flag is set: missing for ENOENT, empty for a file of zero bytes. Both stay false for
// unreadable files and other wrong lengths, which protect() never replaces.
struct KeyFileError {
  bool missing = false;
  bool empty = false;
  std::string text;
};

std::string key_file_words(const fs::path& file) { return "the machine key file " + file.string(); }

Result<SecretBytes, KeyFileError> read_key_file(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Kept at once, because building the sentence below may change errno.
    int e = errno;
    if (e == ENOENT) return err(KeyFileError{true, false, key_file_words(file) + " is missing"});
    return err(KeyFileError{false, false, key_file_words(file) + " cannot be read: " + system_text(e)});
  }
  // One byte more than a key, to notice a file that is too long.
  SecretBytes buffer(kMachineKeyBytes + 1);
  std::size_t got = 0;
  // A read may return fewer bytes than asked, so it repeats until the end of the file or a full
  // buffer.
  while (got < buffer.size()) {
    ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(KeyFileError{false, false, key_file_words(file) + " cannot be read: " + system_text(errno)});
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file of 31 bytes gives 31 and any longer than 32 gives 33, both damaged; 0 is damaged and
  // also flagged empty.
  if (got != kMachineKeyBytes) return err(KeyFileError{false, got == 0, key_file_words(file) + " is damaged"});
  SecretBytes key(kMachineKeyBytes);
  std::memcpy(key.data(), buffer.data(), kMachineKeyBytes);
  return key;
}

// Makes a new machine key file. The key is written to a temporary file beside it and synced,
// only then does it take the key file's name, and the folder is synced: a power cut leaves no
// key file or a whole one, never an empty one. A key file that appeared meanwhile is never
// replaced (RENAME_NOREPLACE), because blobs may already be sealed with it, unless
// `replace_empty` says the one there is empty and may go.
Result<void, std::string> write_key_file(const fs::path& file, bool replace_empty) {
  const fs::path folder = file.parent_path();
  if (auto made = make_private_dirs(folder); !made.ok()) {
    return err("the folder of " + key_file_words(file) + " cannot be made: " + system_text(made.error().error));
  }
  SecretBytes key(kMachineKeyBytes);
  if (!fill_random(key.span())) return err("no random bytes are available: " + system_text(errno));

  // A name of its own (mode 0600), so two first starts never write into one temporary file.
  std::string temp = file.string() + ".XXXXXX";
  // mkostemp writes the chosen name into temp, which the unlink and rename below then use. Being
  // in the key file's own folder keeps the rename within one file system.
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return err(key_file_words(file) + " cannot be created: " + system_text(errno));
  // Callers pass errno as an argument, so it is taken before close and unlink can change it.
  auto fail = [&](const char* what, int error) -> Result<void, std::string> {
    fd.close();
    ::unlink(temp.c_str());
    return err(key_file_words(file) + " cannot be " + what + ": " + system_text(error));
  };
  if (!write_all(fd.get(), key.data(), key.size())) return fail("written", errno);
  if (::fsync(fd.get()) != 0) return fail("written", errno);
  // Some file systems report a failed write only at close, so this is checked before the file gets
  // its final name.
  if (!fd.close()) return fail("written", errno);
  // rename replaces an existing file in one step; RENAME_NOREPLACE makes the move fail with EEXIST
  // instead.
  int moved = replace_empty ? ::rename(temp.c_str(), file.c_str())
                            : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
  if (moved != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    // EEXIST: another start made the key first; that one stands.
    if (error != EEXIST) return err(key_file_words(file) + " cannot be created: " + system_text(error));
  }
  // Also reached when another start's key stands, so its name is synced too before this caller
  // seals with it.
  sync_folder(folder);
  return {};
}

// Depends only on the machine key and two constants, so unprotect() arrives at the same key that
// protect() used.
SecretBytes derive_cipher_key(const SecretBytes& machine_key) {
  std::string input(kKdfContext);
  input.append(kMachineSealLabel);
  SecretBytes key(kCipherKeyBytes);
  crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(input.data()),
                     input.size(), machine_key.data(), machine_key.size());
  return key;
}

// Authenticated with the ciphertext; both directions must pass identical bytes or the tag check
// fails.
std::string additional_data() {
  std::string ad(kMagic);
  ad.append(kMachineSealLabel);
  return ad;
}

}  // namespace

// Copies the value, since a later change to the environment may invalidate getenv's pointer. An
// unset variable gives nullopt, a set but empty one an empty string.
std::optional<std::string> machine_key_process_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// Empty variables count as unset, and a relative XDG_STATE_HOME is passed over in favour of HOME.
// With HOME=/h and nothing else set, the base is /h/.local/state. HOME is needed only when neither
// of the others decides.
Result<fs::path, std::string> resolve_machine_key_file(MachineKeyEnv env) {
  if (auto over = env("QIV_MACHINE_KEY_FILE"); over && !over->empty()) return fs::path(*over);
  fs::path base;
  if (auto xdg = env("XDG_STATE_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    base = *xdg;
  } else {
    auto home = env("HOME");
    if (!home || home->empty()) return err(std::string("the machine key file has no place: HOME is not set"));
    base = fs::path(*home) / ".local" / "state";
  }
  // The application identifier, as the data directory spells it.
  return base / "com.kelvo.pharmacypos" / "machine.key";
}

Result<fs::path, std::string> MachineSealer::key_file() const {
  if (key_file_) return *key_file_;
  return resolve_machine_key_file();
}

Result<std::vector<std::uint8_t>, std::string> MachineSealer::protect(std::span<const std::uint8_t> plaintext,
                                                                      EmptyKeyFile empty) const {
  if (sodium_init() < 0) return err(std::string("the cipher library could not start"));
  auto file = key_file();
  if (!file.ok()) return err(std::move(file).error());
  auto machine_key = read_key_file(*file);
  // Needs both an empty file and the caller's word that nothing is sealed yet; otherwise an empty
  // file ends in the damaged error below.
  const bool make_again = !machine_key.ok() && machine_key.error().empty && empty == EmptyKeyFile::MakeAgain;
  if (!machine_key.ok() && (machine_key.error().missing || make_again)) {
    auto made = write_key_file(*file, make_again);
    if (!made.ok()) return err(std::move(made).error());
    // Read back rather than taken from write_key_file(), because another start may have put its
    // key there first; both then seal with the one that stands.
    machine_key = read_key_file(*file);
  }
  if (!machine_key.ok()) return err(std::move(machine_key).error().text);
  SecretBytes cipher_key = derive_cipher_key(*machine_key);

  std::vector<std::uint8_t> blob(kMachineSealOverhead + plaintext.size());
  std::memcpy(blob.data(), kMagic.data(), kMagic.size());
  // A view into the blob, so the random nonce lands in its final place after the magic.
  std::span<std::uint8_t> nonce(blob.data() + kMagic.size(), kNonceBytes);
  if (!fill_random(nonce)) return err("no random bytes are available: " + system_text(errno));
  std::string ad = additional_data();
  unsigned long long written = 0;
  // Writes the ciphertext plus a 16-byte tag, which exactly fills the rest: 10 bytes of plaintext
  // make a 54-byte blob, 4 + 24 + 26.
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      blob.data() + kMagic.size() + kNonceBytes, &written, plaintext.data(), plaintext.size(),
      reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr, nonce.data(),
      cipher_key.data());
  return blob;
}

Result<SecretBytes, std::string> MachineSealer::unprotect(std::span<const std::uint8_t> blob) const {
  // The length test comes first: it keeps memcmp inside the blob and the size subtractions below
  // from wrapping around.
  if (blob.size() < kMachineSealOverhead ||
      std::memcmp(blob.data(), kMagic.data(), kMagic.size()) != 0) {
    return err(std::string(kNotOpenable));
  }
  if (sodium_init() < 0) return err(std::string("the cipher library could not start"));
  auto file = key_file();
  if (!file.ok()) return err(std::move(file).error());
  auto machine_key = read_key_file(*file);
  // A missing key file is an error here, as a newly made key could not open this blob.
  if (!machine_key.ok()) return err(std::move(machine_key).error().text);
  SecretBytes cipher_key = derive_cipher_key(*machine_key);

  const std::uint8_t* nonce = blob.data() + kMagic.size();
  const std::uint8_t* cipher = nonce + kNonceBytes;
  // The tag counts as ciphertext: a 54-byte blob has 26 bytes here and 10 bytes of plaintext.
  std::size_t cipher_size = blob.size() - kMagic.size() - kNonceBytes;
  SecretBytes plaintext(blob.size() - kMachineSealOverhead);
  std::string ad = additional_data();
  unsigned long long opened = 0;
  // A different machine key, nonce, ciphertext or additional data fails the tag check and ends
  // here.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          plaintext.data(), &opened, nullptr, cipher, cipher_size,
          reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nonce,
          cipher_key.data()) != 0) {
    return err(std::string(kNotOpenable));
  }
  return plaintext;
}

}  // namespace qiv
