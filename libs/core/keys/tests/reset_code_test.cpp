/*
 * Checks signed reset codes against the store, the machine and the time. The test maker signs
 * payloads, either in its usual form or as raw text for shapes it would not write, and
 * check_reset_code answers with a grant or an error code. The fixture builds its state in memory
 * and sets the store id by hand to stand for an open store; tests then change the machine or clear
 * the store id. Checking a code leaves no mark, so the same code may be checked again.
 */
#include "libs/core/keys/reset_code.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "libs/core/testing/tools/test_maker.h"

namespace qiv {
namespace {

namespace maker = test_maker;

constexpr std::int64_t kNow = 1'760'000'000'000;
constexpr const char* kStore = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Builds an identity from three component texts, so that each case can choose how many of them
// agree.
MachineId machine(const char* a, const char* b, const char* c) {
  MachineId id;
  id.components = {a, b, c};
  return id;
}

const char* kA = "1111111111111111";
const char* kB = "2222222222222222";
const char* kC = "3333333333333333";
const char* kX = "aaaaaaaaaaaaaaaa";
const char* kY = "bbbbbbbbbbbbbbbb";
// A component that could not be found out. It is kept as a string so that c_str() can be passed to
// machine().
const std::string kZero(kUnknownComponent);

// Issued a minute before kNow and valid until an hour after it, so the payload is good unless a
// test changes a field.
maker::Payload payload_for(const MachineId& id, std::string store = kStore) {
  maker::Payload p;
  p.store_id = std::move(store);
  p.machine = machine_code(id);
  p.nonce = "nonce-1";
  p.issued_at = kNow - 60'000;
  p.expires_at = kNow + 3'600'000;
  return p;
}

// A payload text signed as it stands, for the payloads the maker would never write.
std::string raw_code(const std::string& payload_json) { return maker::signed_text("QSR1", payload_json); }

// Puts the expires text in as raw JSON, without quotes or checks, so that a case can break the
// object's shape. For example, the text 1,"v":1 closes the number and adds a second "v" key.
std::string payload_with(const std::string& expires) {
  return R"({"v":1,"store_id":")" + std::string(kStore) + R"(","machine":")" + machine_code(machine(kA, kB, kC)) +
         R"(","nonce":"n","issued_at":0,"expires_at":)" + expires + "}";
}

class ResetCodeTest : public ::testing::Test {
 protected:
  // The directory does not exist, and need not: the check works from the values in the state.
  ResetCodeTest() : state_(new_service_state("/nonexistent", maker::vendor_public_key(), machine(kA, kB, kC))) {
    state_.store_id = kStore;
  }

  // Passes the time in, so that the limits can be tested exactly.
  Result<ResetGrant, AppError> check(const std::string& code, std::int64_t now = kNow) {
    return check_reset_code(state_, code, now);
  }

  DbState state_;
};

// Covers which codes are granted and, where more than one thing is wrong, which refusal comes
// first.
TEST_F(ResetCodeTest, GrantsAGenuineCodeForThisStoreAndPc) {
  struct Case {
    const char* name;
    MachineId this_pc;
    std::string code;
    std::int64_t now;
    std::optional<std::string> refused;  // the code; none: granted
  };
  maker::Payload good = payload_for(machine(kA, kB, kC));
  // Wrong in two ways, with two foreign components and an expiry in the past, so the error it gets
  // shows which check runs first.
  maker::Payload expired_elsewhere = payload_for(machine(kX, kY, kC));
  expired_elsewhere.expires_at = kNow - 1;
  // Two of the three components must agree: A, B, X is granted and A, X, Y is refused. Unknown
  // components do not count even when both sides have them, so the row with two of them has one
  // match, C. The machine is checked before the store and the expiry, and a code is still good at
  // expires_at itself.
  const std::vector<Case> cases = {
      {"all three components", machine(kA, kB, kC), maker::reset_code(good), kNow, std::nullopt},
      {"one component differs", machine(kA, kB, kX), maker::reset_code(good), kNow, std::nullopt},
      {"two components differ", machine(kA, kX, kY), maker::reset_code(good), kNow, "RESET_CODE_WRONG_MACHINE"},
      {"unknown facts never match", machine(kZero.c_str(), kZero.c_str(), kC),
       maker::reset_code(payload_for(machine(kZero.c_str(), kZero.c_str(), kC))), kNow, "RESET_CODE_WRONG_MACHINE"},
      {"another store on another machine", machine(kA, kB, kC),
       maker::reset_code(payload_for(machine(kX, kY, kC), "another-store")), kNow, "RESET_CODE_WRONG_MACHINE"},
      {"machine before expiry", machine(kA, kB, kC), maker::reset_code(expired_elsewhere), kNow,
       "RESET_CODE_WRONG_MACHINE"},
      {"another store on this machine", machine(kA, kB, kC),
       maker::reset_code(payload_for(machine(kA, kB, kC), "another-store")), kNow, "RESET_CODE_WRONG_STORE"},
      {"expires now", machine(kA, kB, kC), maker::reset_code(good), good.expires_at, std::nullopt},
      {"expired a millisecond ago", machine(kA, kB, kC), maker::reset_code(good), good.expires_at + 1,
       "RESET_CODE_EXPIRED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The code stays bound to the machine it was made for; what changes here is the machine the
    // state believes it is running on.
    state_.machine_identity = c.this_pc;
    auto grant = check(c.code, c.now);
    if (!c.refused) {
      ASSERT_TRUE(grant.ok()) << grant.error().message;
      // The grant's JSON holds the nonce and the expiry and nothing else. Here the expiry is
      // 1760003600000, which is kNow plus one hour.
      EXPECT_EQ(reset_grant_json(grant.value()).dump(),
                R"({"nonce":"nonce-1","expiresAt":)" + std::to_string(good.expires_at) + "}");
    } else {
      ASSERT_FALSE(grant.ok());
      EXPECT_EQ(grant.error().code, *c.refused) << grant.error().message;
    }
  }
}

// Gives the check damaged texts and odd payloads. Most share one error code, so the message tells
// a bad shape, a bad signature and an unsupported version apart.
TEST_F(ResetCodeTest, RefusesTextsAndPayloadsItCannotTrust) {
  maker::Payload good = payload_for(machine(kA, kB, kC));
  // Version 2 is read and named in the message, while 300 is refused as malformed without being
  // named.
  maker::Payload v2 = good, v300 = good;
  v2.v = 2;
  v300.v = 300;
  // Valid although its keys are out of order and one is unknown. It expires at kNow, the last
  // moment at which it is still good.
  const std::string reordered = R"({"expires_at":)" + std::to_string(kNow) + R"(,"nonce":"nonce-1","extra":[1],"machine":")" +
                                machine_code(machine(kA, kB, kC)) + R"(","issued_at":0,"store_id":")" + kStore +
                                R"(","v":1})";
  struct Case {
    const char* name;
    std::string code;
    std::optional<std::string> message;  // none: granted
  };
  // The raw payloads carry a genuine signature, so their refusals come from reading the payload.
  // Numbers are strict: a string, 1.0 and 2^63, one more than a signed 64-bit integer can hold,
  // are all malformed. White space after the object is allowed, other text is not.
  const std::vector<Case> cases = {
      {"keys in another order, an unknown one among them", raw_code(reordered), std::nullopt},
      {"version 2", maker::reset_code(v2), "reset code: unsupported code version 2"},
      {"version 300", maker::reset_code(v300), "reset code: the code is malformed"},
      {"padding", maker::reset_code(good, {.pad = true}), "reset code: the code is malformed"},
      {"63-byte signature", maker::reset_code(good, {.short_signature = true}), "reset code: the code is malformed"},
      {"a payload character flipped", maker::reset_code(good, {.flip_payload = true}),
       "reset code: the code's signature is invalid"},
      {"lower-case tag", "qsr1" + maker::reset_code(good).substr(4), "reset code: the code is malformed"},
      {"a repeated key", raw_code(payload_with(R"(1,"v":1)")), "reset code: the code is malformed"},
      {"expires_at a string", raw_code(payload_with(R"("1760000000000")")), "reset code: the code is malformed"},
      {"expires_at 1.0", raw_code(payload_with("1.0")), "reset code: the code is malformed"},
      {"expires_at 2^63", raw_code(payload_with("9223372036854775808")), "reset code: the code is malformed"},
      {"text after the object", raw_code(payload_with("1}{")), "reset code: the code is malformed"},
      {"white space after the object", raw_code(payload_with(std::to_string(kNow)) + " \n"), std::nullopt},
      {"a key missing", raw_code(R"({"v":1,"store_id":"s","machine":")" + machine_code(machine(kA, kB, kC)) +
                                 R"(","nonce":"n","issued_at":0})"),
       "reset code: the code is malformed"},
      {"a malformed machine code", raw_code(R"({"v":1,"store_id":"s","machine":"M1-nope","nonce":"n","issued_at":0,"expires_at":1})"),
       "reset code: the code is malformed"},
      {"an array in place of the object", raw_code(R"([1,"s","M1","n",0,1])"), "reset code: the code is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto grant = check(c.code);
    if (!c.message) {
      EXPECT_TRUE(grant.ok()) << grant.error().message;
    } else {
      // Stops here if a code was granted, since a result that holds a grant has no error to read
      // below.
      ASSERT_FALSE(grant.ok());
      EXPECT_EQ(grant.error().code, "RESET_CODE_INVALID");
      EXPECT_EQ(grant.error().message, *c.message);
    }
  }
}

// Asking twice gives equal grants, so preventing a second use is left to whoever acts on the
// nonce.
TEST_F(ResetCodeTest, NeedsAnOpenStoreAndKeepsNoRecordOfUse) {
  const std::string code = maker::reset_code(payload_for(machine(kA, kB, kC)));
  auto first = check(code);
  auto second = check(code);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(reset_grant_json(first.value()), reset_grant_json(second.value()));

  // With no open store, even a text that is not a code gets DATABASE_LOCKED and not
  // RESET_CODE_INVALID, so the store is checked before the text is read.
  state_.store_id.reset();
  for (const std::string& text : {code, std::string("not a code")}) {
    auto locked = check(text);
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error().code, "DATABASE_LOCKED");
  }
}

}  // namespace
}  // namespace qiv
