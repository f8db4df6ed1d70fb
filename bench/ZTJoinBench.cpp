// bench-links: zt_templates
// A receipt-sized template (60 lines, 40 placeholders, two "{$if" blocks)
// joined with its data and then processed for an ESC/POS printer, at 1, 10,
// 100 and 1000 times the template and data, and templates of many distinct
// names and of many start tags before one end tag, to show that the cost
// grows linearly with the size of the text.
#include <benchmark/benchmark.h>

#include <map>

#include "ZTFormating.h"
#include "ZTJoin.h"
#include "ZTLineFormating.h"
#include "ZTStringList.h"

using namespace zt;

namespace {

String Num(int i) {
  String r;
  for (char c : std::to_string(i)) r += static_cast<Char>(c);
  return r;
}

// One receipt; placeholder names carry the copy number so that every
// copy looks its own values up.
String Receipt(int copy) {
  const String k = Num(copy);
  String t;
  t += u"<b>Wurlo Bistro</b><br/>\r\n";
  t += u"Pokladna %POS" + k + u"% obsluha %WAITER" + k + u"*nezn\u00E1m\u00E1%\r\n";
  t += u"Doklad %BONNR" + k + u"#$8$TEXT% ze dne %STAMP" + k + u"#dd.mm.yyyy hh:nn$$FMTDATE%\r\n";
  t += u"<linesep/>\r\n";
  for (int i = 1; i <= 8; ++i) {
    const String n = k + u"_" + Num(i);
    t += u"%NAME" + n + u"#$24;left,cut$TEXT% %CNT" + n + u"#$$FMTCOUNTX%\r\n";
    t += u"   %PRICE" + n + u"#$$FMTPRICE%    %TOTAL" + n + u"#$10$FMTPRICE%\r\n";
    t += u"\r\n";
  }
  t += u"{$if PAID" + k + u" == ano}Zaplaceno kartou %CARD" + k + u"%{$else}K \u00FAhrad\u011B{$endif}\r\n";
  t += u"<linesepsect/>\r\n";
  t += u"Celkem: %SUM" + k + u"#$12$FMTPRICE%\r\n";
  t += u"DPH 21 %%: %SUM" + k + u"#21$IT$FMTTAX%\r\n";
  t += u"{$ifdef LOYALTY" + k + u"}Body: %LOYALTY" + k + u"%{$endif}\r\n";
  t += u"<ean>%EAN" + k + u"%</ean>\r\n";
  t += u"<qr size=\"5\">%URL" + k + u"%</qr>\r\n";
  for (int i = 0; i < 23; ++i) t += u"D\u011Bkujeme za n\u00E1v\u0161t\u011Bvu<br/>\r\n";
  t += u"<cut/>\r\n";
  return t;
}

void AddData(TStringList& data, int copy) {
  const String k = Num(copy);
  data.Add(u"POS" + k + u"=2");
  data.Add(u"BONNR" + k + u"=" + Num(1000 + copy));
  data.Add(u"STAMP" + k + u"=20241213120500000");
  for (int i = 1; i <= 8; ++i) {
    const String n = k + u"_" + Num(i);
    data.Add(u"NAME" + n + u"=Pol\u00E9vka dne " + Num(i));
    data.Add(u"CNT" + n + u"=" + Num(i % 3 + 1));
    data.Add(u"PRICE" + n + u"=" + Num(40 + i) + u".5");
    data.Add(u"TOTAL" + n + u"=" + Num((40 + i) * (i % 3 + 1)) + u".5");
  }
  data.Add(u"PAID" + k + u"=ano");
  data.Add(u"CARD" + k + u"=**** 1234");
  data.Add(u"SUM" + k + u"=1234.5");
  data.Add(u"EAN" + k + u"=123456789012");
  data.Add(u"URL" + k + u"=https://example.invalid/r/" + k);
}

struct Input {
  String tmpl;
  TStringList data;
};

const Input& InputOf(int scale) {
  static std::map<int, Input> inputs;
  Input& in = inputs[scale];
  if (in.tmpl.empty()) {
    for (int c = 1; c <= scale; ++c) {
      in.tmpl += Receipt(c);
      AddData(in.data, c);
    }
  }
  return in;
}

const String kEscSeq = u"<escseq><b>#27#69#1$1E#27#69#0</b><cut>#29#86#0</cut></escseq>";

void BM_JoinReceipt(benchmark::State& state) {
  const Input& in = InputOf(static_cast<int>(state.range(0)));
  TStringList& data = const_cast<TStringList&>(in.data);
  for (auto _ : state) {
    String r;
    JoinTemplateData(in.tmpl, u"", &data, r, {jdoProcessIfDefs, jdoReplaceProcOnEnd});
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.tmpl.size() * sizeof(Char)));
}
BENCHMARK(BM_JoinReceipt)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The same receipt repeated over one receipt's data: the template grows,
// the list of values does not.
void BM_JoinReceiptSameData(benchmark::State& state) {
  const Input& one = InputOf(1);
  String tmpl;
  for (int i = 0; i < state.range(0); ++i) tmpl += one.tmpl;
  TStringList& data = const_cast<TStringList&>(one.data);
  for (auto _ : state) {
    String r;
    JoinTemplateData(tmpl, u"", &data, r, {jdoProcessIfDefs, jdoReplaceProcOnEnd});
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(tmpl.size() * sizeof(Char)));
}
BENCHMARK(BM_JoinReceiptSameData)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_EscPosReceipt(benchmark::State& state) {
  const Input& in = InputOf(static_cast<int>(state.range(0)));
  String joined;
  JoinTemplateData(in.tmpl, u"", const_cast<TStringList*>(&in.data), joined, {jdoProcessIfDefs, jdoReplaceProcOnEnd});
  for (auto _ : state) {
    String t = joined;
    ProcessESCText(t, u"", true, false, -1, kEscSeq);
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(joined.size() * sizeof(Char)));
}
BENCHMARK(BM_EscPosReceipt)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// 100 times the argument distinct names, each once: answered by an event,
// or looked up in a list of as many lines (last line first).
String DistinctNames(int64_t count, bool reversed) {
  String t;
  for (int64_t i = 0; i < count; ++i) t += u"%N" + Num(static_cast<int>(reversed ? count - i : i + 1)) + u"% ";
  return t;
}

void BM_JoinDistinctNamesEvent(benchmark::State& state) {
  const String tmpl = DistinctNames(100 * state.range(0), false);
  TJoinData join;
  join.OnGetValue = [](TJoinData*, TFmtValueSet* set, String& v, bool& replace, bool&) {
    v = set->xid;
    replace = true;
  };
  for (auto _ : state) {
    String r = join.JoinData(tmpl);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(tmpl.size() * sizeof(Char)));
}
BENCHMARK(BM_JoinDistinctNamesEvent)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_JoinDistinctNamesList(benchmark::State& state) {
  const int64_t count = 100 * state.range(0);
  const String tmpl = DistinctNames(count, true);
  TStringList data;
  for (int64_t i = 1; i <= count; ++i) data.Add(u"N" + Num(static_cast<int>(i)) + u"=v" + Num(static_cast<int>(i)));
  for (auto _ : state) {
    String r;
    JoinTemplateData(tmpl, u"", &data, r);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(tmpl.size() * sizeof(Char)));
}
BENCHMARK(BM_JoinDistinctNamesList)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// 100 times the argument "<raw>" start tags and one end tag: every start
// tag but the last is text before the element.
void BM_EscPosUnclosedRaw(benchmark::State& state) {
  String text;
  for (int64_t i = 0; i < 100 * state.range(0); ++i) text += u"<raw>";
  text += u"#27#64</raw>";
  for (auto _ : state) {
    String t = text;
    ProcessESCText(t, u"", true, false, -1, kEscSeq);
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * sizeof(Char)));
}
BENCHMARK(BM_EscPosUnclosedRaw)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
