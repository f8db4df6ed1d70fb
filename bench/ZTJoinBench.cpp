// bench-links: zt_templates
// A receipt-sized template (60 lines, 40 placeholders, two "{$if" blocks)
// joined with its data and then processed for an ESC/POS printer, at 1, 10
// and 100 times the template and data, to show that the cost grows
// linearly with the size of the text.
#include <benchmark/benchmark.h>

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
  static Input inputs[3];
  Input& in = inputs[scale == 1 ? 0 : scale == 10 ? 1 : 2];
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
BENCHMARK(BM_JoinReceipt)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_JoinReceiptSameData)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_EscPosReceipt)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
