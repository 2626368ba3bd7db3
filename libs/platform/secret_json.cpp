#include "libs/platform/secret_json.h"

#include <new>
#include <string>
#include <string_view>

namespace qiv {
namespace {

// The serializer's output, appended through append_to_secret.
class SecretTextOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit SecretTextOutput(std::string& out) : out_(out) {}
  void write_character(char c) override { append_to_secret(out_, std::string_view(&c, 1)); }
  void write_characters(const char* s, std::size_t length) override {
    append_to_secret(out_, std::string_view(s, length));
  }

 private:
  std::string& out_;
};

// The serializer passes each string through a buffer of its own; it is made in storage of ours,
// so that what the buffer last held is zeroed once the serializer is gone.
template <class Json>
SecretString text_of(const Json& value) {
  using Writer = nlohmann::detail::serializer<Json>;
  std::string text;
  alignas(Writer) unsigned char storage[sizeof(Writer)];
  auto* writer = new (storage) Writer(std::make_shared<SecretTextOutput>(text), ' ', Json::error_handler_t::replace);
  try {
    writer->dump(value, /*pretty_print=*/false, /*ensure_ascii=*/false, /*indent_step=*/0);
  } catch (...) {
    writer->~Writer();
    sodium_memzero(storage, sizeof storage);
    zero_string(text);
    throw;
  }
  writer->~Writer();
  sodium_memzero(storage, sizeof storage);
  return SecretString(std::move(text));
}

template <class Json>
void wipe_strings(Json& value) noexcept {
  if (value.is_string()) {
    zero_string(value.template get_ref<typename Json::string_t&>());
  } else if (value.is_structured()) {
    for (auto& item : value) wipe_strings(item);
  }
}

}  // namespace

SecretString secret_json_text(const nlohmann::json& value) { return text_of(value); }
SecretString secret_json_text(const nlohmann::ordered_json& value) { return text_of(value); }

void wipe_json_strings(nlohmann::json& value) noexcept { wipe_strings(value); }
void wipe_json_strings(nlohmann::ordered_json& value) noexcept { wipe_strings(value); }

}  // namespace qiv
