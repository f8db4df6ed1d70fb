#include "ZTRegEx.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <list>
#include <memory>
#include <utility>

namespace zt {

namespace {

struct CodeFree {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeFree>;
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataFree>;

struct Compiled {
  String pattern;
  uint32_t flags = 0;
  CodePtr code;
  MatchDataPtr match;
  bool ok = false;
};

// The text matcher and the piece routines ask for the same few patterns over
// and over, so each thread keeps its last compiled patterns.
constexpr size_t kCacheSize = 16;

uint32_t CompileFlags(TRegExOptions o) {
  // UTF mode gives Unicode case folding (Czech letters); invalid UTF-16 in a
  // text (a lone surrogate) must not fail the whole match.
  uint32_t f = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (o & roIgnoreCase) f |= PCRE2_CASELESS;
  if (o & roMultiLine) f |= PCRE2_MULTILINE;
  return f;
}

Compiled& Compile(StringView aPattern, uint32_t flags) {
  thread_local std::list<Compiled> cache;
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->flags == flags && it->pattern == aPattern) {
      cache.splice(cache.begin(), cache, it);
      return cache.front();
    }
  }
  if (cache.size() >= kCacheSize) cache.pop_back();
  cache.emplace_front();
  Compiled& c = cache.front();
  c.pattern.assign(aPattern);
  c.flags = flags;
  int err = 0;
  PCRE2_SIZE errOffset = 0;
  c.code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(c.pattern.data()), c.pattern.size(), flags,
                             &err, &errOffset, nullptr));
  if (!c.code) return c;
  // JIT is an optimisation only: where it is unavailable the interpreter runs.
  pcre2_jit_compile(c.code.get(), PCRE2_JIT_COMPLETE);
  c.match.reset(pcre2_match_data_create_from_pattern(c.code.get(), nullptr));
  c.ok = static_cast<bool>(c.match);
  return c;
}

// Finds the first match at or after the 0-based start; false when none.
bool FirstMatch(StringView aPattern, StringView aText, size_t start, TRegExOptions aOptions, size_t& from,
                size_t& to) {
  Compiled& c = Compile(aPattern, CompileFlags(aOptions));
  if (!c.ok) return false;
  uint32_t matchFlags = (aOptions & roNotEmpty) ? PCRE2_NOTEMPTY : 0;
  // An empty text still needs a valid subject pointer.
  static const char16_t kEmpty = 0;
  PCRE2_SPTR subject = aText.empty() ? reinterpret_cast<PCRE2_SPTR>(&kEmpty)
                                     : reinterpret_cast<PCRE2_SPTR>(aText.data());
  int rc = pcre2_match(c.code.get(), subject, aText.size(), start, matchFlags, c.match.get(), nullptr);
  // The JIT has a small fixed stack; a pattern that outgrows it on a long
  // text is matched again by the interpreter.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(c.code.get(), subject, aText.size(), start, matchFlags | PCRE2_NO_JIT, c.match.get(), nullptr);
  if (rc < 0) return false;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(c.match.get());
  if (ov[0] > aText.size() || ov[1] > aText.size() || ov[1] < ov[0]) return false;
  from = ov[0];
  to = ov[1];
  return true;
}

}  // namespace

int RegExPosLen(StringView aPattern, StringView aText, int aOffset, TRegExOptions aOptions, int& len) {
  len = 0;
  if (aOffset < 1) aOffset = 1;
  if (static_cast<int64_t>(aText.size()) < aOffset) return 0;
  try {
    size_t from = 0, to = 0;
    if (!FirstMatch(aPattern, aText, static_cast<size_t>(aOffset - 1), aOptions, from, to)) return 0;
    len = static_cast<int>(to - from);
    return static_cast<int>(from) + 1;
  } catch (...) {
    len = 0;
    return 0;
  }
}

int RegExPos(StringView aPattern, StringView aText, int aOffset, TRegExOptions aOptions) {
  int len = 0;
  return RegExPosLen(aPattern, aText, aOffset, aOptions, len);
}

bool RegExMatchWhole(StringView aPattern, StringView aText, TRegExOptions aOptions) {
  try {
    size_t from = 0, to = 0;
    if (!FirstMatch(aPattern, aText, 0, aOptions, from, to)) return false;
    return from == 0 && to == aText.size();
  } catch (...) {
    return false;
  }
}

}  // namespace zt
