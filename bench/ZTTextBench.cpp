// The replace engine and case-insensitive search on a 1 MB text, beside a
// plain std::u16string loop doing the same work, so later changes can be
// compared.
#include <benchmark/benchmark.h>

#include "ZTText.h"

using namespace zt;

namespace {

// About 1 MB of UTF-16 text: Czech words with a marked word every 40.
const String& Text() {
  // Built on first use and shared by every benchmark, so building the text is never part of a
  // timed loop.
  static const String text = [] {
    const char16_t* words[] = {u"čerstvá ", u"objednávka ", u"připravena ", u"k výdeji ", u"Řeřicha ",
                               u"polévka ", u"hranolky ", u"číslo ", u"stůl ", u"účtenka "};
    String t;
    // 1 << 19 Char units is 1 MB at two bytes each, so the appends below do not reallocate before
    // the loop ends.
    t.reserve(1 << 19);
    // Stops once the text reaches 2^20 bytes; the last word and marker may carry it a little past
    // that.
    for (size_t i = 0; t.size() * sizeof(Char) < (1u << 20); ++i) {
      // Stepping by 7 modulo 10 visits all ten words in a mixed order, since 7 and 10 share no
      // factor: i = 0, 1, 2, 3 picks words 0, 7, 4, 1.
      t += words[(i * 7) % 10];
      // After every 40th word (i = 39, 79, ...) the marker follows, giving the replace benchmarks
      // sparse, evenly spaced hits.
      if (i % 40 == 39) t += u"ZNAČKA ";
    }
    return t;
  }();
  return text;
}

String NaiveReplaceAll(const String& s, const String& from, const String& to) {
  String r;
  size_t i = 0;
  for (;;) {
    const size_t p = s.find(from, i);
    if (p == String::npos) break;
    // Copies the unchanged span between the end of the previous match and this one.
    r.append(s, i, p - i);
    r.append(to);
    i = p + from.size();
  }
  r.append(s, i, String::npos);
  return r;
}

String NaiveReplaceAllIC(const String& s, const String& from, const String& to) {
  // Matches are found in upper-cased copies but text is copied from s, so positions line up only
  // while UpCase keeps each string's length.
  const String us = UpCase(s), uf = UpCase(from);
  String r;
  size_t i = 0;
  for (;;) {
    const size_t p = us.find(uf, i);
    if (p == String::npos) break;
    r.append(s, i, p - i);
    r.append(to);
    i = p + from.size();
  }
  r.append(s, i, String::npos);
  return r;
}

// Tries every start position and compares with UpCaseChar one character at a time, with no copy;
// worst case is text length times needle length.
size_t NaiveFindIC(const String& s, const String& sub) {
  // The bound keeps the compare inside s; a needle longer than s skips the loop and gives npos.
  for (size_t i = 0; i + sub.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < sub.size() && UpCaseChar(s[i + k]) == UpCaseChar(sub[k])) ++k;
    if (k == sub.size()) return i;
  }
  return String::npos;
}

void BM_FastStringReplace_All(benchmark::State& st) {
  // Bytes processed counts only the input text, so MB/s reads the same for the engine and its
  // plain counterpart.
  for (auto _ : st) benchmark::DoNotOptimize(FastStringReplace(Text(), u"ZNAČKA", u"<b>značka</b>", {rfReplaceAll}));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(Text().size() * sizeof(Char)));
}
BENCHMARK(BM_FastStringReplace_All);

void BM_Naive_ReplaceAll(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(NaiveReplaceAll(Text(), u"ZNAČKA", u"<b>značka</b>"));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(Text().size() * sizeof(Char)));
}
BENCHMARK(BM_Naive_ReplaceAll);

void BM_FastStringReplace_AllIgnoreCase(benchmark::State& st) {
  for (auto _ : st)
    benchmark::DoNotOptimize(FastStringReplace(Text(), u"značka", u"<b>značka</b>", {rfReplaceAll, rfIgnoreCase}));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(Text().size() * sizeof(Char)));
}
BENCHMARK(BM_FastStringReplace_AllIgnoreCase);

void BM_Naive_ReplaceAllIgnoreCase(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(NaiveReplaceAllIC(Text(), u"značka", u"<b>značka</b>"));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(Text().size() * sizeof(Char)));
}
BENCHMARK(BM_Naive_ReplaceAllIgnoreCase);

void BM_FastStringReplace_OneCharIgnoreCase(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(FastStringReplace(Text(), u"č", u"c", {rfReplaceAll, rfIgnoreCase}));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(Text().size() * sizeof(Char)));
}
BENCHMARK(BM_FastStringReplace_OneCharIgnoreCase);

void BM_Naive_OneCharIgnoreCase(benchmark::State& st) {
  // One copy per iteration, then each character is upper-cased and compared with the upper-cased
  // letter, replacing in place.
  for (auto _ : st) {
    String r = Text();
    const Char from = UpCaseChar(u'č');
    for (auto& c : r)
      if (UpCaseChar(c) == from) c = u'c';
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(Text().size() * sizeof(Char)));
}
BENCHMARK(BM_Naive_OneCharIgnoreCase);

// A needle that occurs only at the end: the search crosses the whole text.
const String& TextWithTail() {
  // The word appears only in this tail and in a different case from the needle, so a
  // case-insensitive search crosses the whole text first.
  static const String t = Text() + u"konec Nalezeno";
  return t;
}

void BM_PosTextEx_WholeText(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(PosTextEx(u"NALEZENO", TextWithTail(), 1));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(TextWithTail().size() * sizeof(Char)));
}
BENCHMARK(BM_PosTextEx_WholeText);

void BM_Naive_FindIgnoreCase(benchmark::State& st) {
  const String needle = u"NALEZENO";
  for (auto _ : st) benchmark::DoNotOptimize(NaiveFindIC(TextWithTail(), needle));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(TextWithTail().size() * sizeof(Char)));
}
BENCHMARK(BM_Naive_FindIgnoreCase);

void BM_Naive_UpCaseCopiesAndFind(benchmark::State& st) {
  // The full upper-cased copy is made every iteration, so its allocation and conversion are part
  // of the time.
  for (auto _ : st) benchmark::DoNotOptimize(UpCase(TextWithTail()).find(u"NALEZENO"));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(TextWithTail().size() * sizeof(Char)));
}
BENCHMARK(BM_Naive_UpCaseCopiesAndFind);

}  // namespace

BENCHMARK_MAIN();
