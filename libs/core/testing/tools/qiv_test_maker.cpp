// qiv-test-maker: the maker's side with the test keys, for the browser and serve-host tests.
//
//   qiv-test-maker reset-code --store S --machine M --nonce N --expires T [--issued T] [--v V]
//   qiv-test-maker release --request TEXT --expires T [--issued T] [--machine M] [--store S]
//                          [--nonce N] [--v V]
//   qiv-test-maker sign --tag TAG FILE
//
// Each prints one text. Damage on purpose: --pad ("=" after the payload piece),
// --short-signature (63 bytes), --flip (a payload character changed), --flip-sealed (a
// character of a release's sealed key changed).
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "libs/core/testing/tools/test_maker.h"

namespace {

using qiv::test_maker::Damage;

// The words after the command. An option's value is stored under its name with the dashes kept,
// and a repeated option keeps its last value; switches without a value go to flags, and the rest
// stay in order in positional.
struct Args {
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  std::vector<std::string> positional;
};

// An option not listed here is taken to want a value, so a new switch has to be added or it would
// swallow the word after it.
const std::set<std::string> kFlags = {"--pad", "--short-signature", "--flip", "--flip-sealed"};

int fail(const std::string& text) {
  std::cerr << "qiv-test-maker: " << text << "\n";
  return 2;
}

// Starts at 2 because argv[1] is the command. For "sign --tag T --pad f", --tag takes T, --pad
// goes to flags and f to positional. Gives nothing when an option that wants a value is the last
// word.
std::optional<Args> parse(int argc, char** argv) {
  Args args;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (kFlags.count(a)) {
      args.flags.insert(a);
    } else if (a.rfind("--", 0) == 0) {
      if (i + 1 >= argc) return std::nullopt;
      args.values[a] = argv[++i];
    } else {
      args.positional.push_back(a);
    }
  }
  return args;
}

// An absent option gives the fallback and an unreadable one gives nothing. With an empty fallback
// the option is therefore required; with a fallback of 0 or 1, an empty result can mean only that
// the text was bad.
std::optional<std::int64_t> number(const Args& args, const std::string& name, std::optional<std::int64_t> fallback) {
  auto it = args.values.find(name);
  if (it == args.values.end()) return fallback;
  std::int64_t value = 0;
  const std::string& text = it->second;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12x" stops at the x and is refused, as are an empty
  // text and a value beyond 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> text(const Args& args, const std::string& name) {
  auto it = args.values.find(name);
  if (it == args.values.end()) return std::nullopt;
  return it->second;
}

Damage damage_of(const Args& args) {
  Damage d;
  d.pad = args.flags.count("--pad") > 0;
  d.short_signature = args.flags.count("--short-signature") > 0;
  d.flip_payload = args.flags.count("--flip") > 0;
  // Has an effect on a release alone, since the other texts carry no fourth piece to change.
  d.flip_attachment = args.flags.count("--flip-sealed") > 0;
  return d;
}

int reset_code(const Args& args) {
  qiv::test_maker::Payload p;
  auto store = text(args, "--store");
  auto machine = text(args, "--machine");
  auto nonce = text(args, "--nonce");
  auto expires = number(args, "--expires", std::nullopt);
  auto issued = number(args, "--issued", 0);
  auto v = number(args, "--v", 1);
  // issued and v have defaults, so they are empty here just when their text was not a whole
  // number.
  if (!store || !machine || !nonce || !expires || !issued || !v) {
    return fail("reset-code needs --store, --machine, --nonce and a whole-number --expires");
  }
  p.store_id = *store;
  p.machine = *machine;
  p.nonce = *nonce;
  p.expires_at = *expires;
  p.issued_at = *issued;
  p.v = *v;
  std::cout << qiv::test_maker::reset_code(p, damage_of(args)) << "\n";
  return 0;
}

int release(const Args& args) {
  qiv::test_maker::ReleaseOptions o;
  auto request = text(args, "--request");
  auto expires = number(args, "--expires", std::nullopt);
  auto issued = number(args, "--issued", 0);
  auto v = number(args, "--v", 1);
  if (!request || !expires || !issued || !v) return fail("release needs --request and a whole-number --expires");
  o.expires_at = *expires;
  o.issued_at = *issued;
  o.v = *v;
  // Left empty, these three are filled from the request by key_release. A given value replaces the
  // request's and is signed like the rest, which yields a properly signed release for another
  // machine, store or nonce.
  o.machine = text(args, "--machine");
  o.store_id = text(args, "--store");
  o.nonce = text(args, "--nonce");
  o.damage = damage_of(args);
  auto made = qiv::test_maker::key_release(*request, o);
  if (!made.ok()) return fail(made.error());
  std::cout << made.value() << "\n";
  return 0;
}

int sign(const Args& args) {
  auto tag = text(args, "--tag");
  if (!tag || args.positional.size() != 1) return fail("sign needs --tag and one file");
  // Binary mode, so that the bytes signed are the file's own, with no line-end translation.
  std::ifstream in(args.positional[0], std::ios::binary);
  if (!in) return fail("cannot read " + args.positional[0]);
  std::string payload{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::cout << qiv::test_maker::signed_text(*tag, payload, damage_of(args)) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage: qiv-test-maker reset-code|release|sign [options]");
  std::optional<Args> args = parse(argc, argv);
  // Options are parsed before the command is looked at, so a missing value is reported even when
  // the command is unknown.
  if (!args) return fail("an option is missing its value");
  std::string command = argv[1];
  if (command == "reset-code") return reset_code(*args);
  if (command == "release") return release(*args);
  if (command == "sign") return sign(*args);
  return fail("unknown command " + command);
}
