// Name checks that the statement authorizers share (counter_authorizer.cpp and
// page_authorizer.cpp only): names compared with ASCII letters folded to lower case, as the
// database compares identifiers, and the functions that neither counters nor the page may
// call because they reach files or the encryption layer.
#pragma once

#include <string_view>

namespace qiv {

// `name` begins with `lower_prefix` (already lower case); false for a null name.
bool starts_with_folded(const char* name, std::string_view lower_prefix);

// `name` is `lower` as a whole name; false for a null name.
bool same_name_folded(const char* name, std::string_view lower);

// load_extension, readfile, writefile, edit, fts3_tokenizer, sqlcipher_export, and every
// other name longer than eight characters that begins with "sqlcipher".
bool is_refused_function(const char* name);

}  // namespace qiv
