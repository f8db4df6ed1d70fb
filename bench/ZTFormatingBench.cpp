// bench-links: zt_templates
// ApplyValueFormat over the formats a receipt or label template typically
// uses, one benchmark per format and one over the whole table, so the cost
// of a placeholder's format can be read directly.
#include <benchmark/benchmark.h>

#include <iterator>

#include "ZTFormating.h"

using namespace zt;

namespace {

struct FormatRow {
  const char* name;
  const char16_t* value;
  const char16_t* format;
};

const FormatRow kRows[] = {
    {"price", u"129.9", u"$$FMTPRICE"},
    {"price_width", u"129.9", u"$10$FMTPRICE"},
    {"price_multiplied", u"3", u"$$FMTPRICE$$$$129.9"},
    {"count", u"2.5", u"$$FMTCOUNT"},
    {"count_x", u"2", u"$$FMTCOUNTX"},
    {"number_layout", u"5", u"$3.2$FMTNUMBER"},
    {"number_percent", u"21%", u",$0$FMTNUMBER$$$3"},
    {"tax_gross", u"100", u"21$EI$FMTTAX"},
    {"float", u"1.50 kg", u"$$FLOAT"},
    {"date_stamp", u"20240102030405006", u"dd.mm.yyyy hh:nn$$FMTDATE"},
    {"text_width", u"Hranolky", u"$20;left,cut$TEXT"},
    {"fixed_width", u"Hranolky", u"C2$20"},
    {"if", u"ano", u"ANO$Zaplaceno$IF$Nezaplaceno"},
    {"piece", u"a#b#c#d", u"$3$PIECE"},
    {"replace_pairs", u"b", u"a;b;c$x;y;z$REPLACE$;$="},
    {"ean", u"123456789012", u"$$EAN"},
    {"xml_tag", u"Polévka & chléb", u"item$$XMLTAG"},
};

void BM_ApplyValueFormat(benchmark::State& state) {
  const FormatRow& row = kRows[state.range(0)];
  state.SetLabel(row.name);
  for (auto _ : state) {
    String v = row.value;
    ApplyValueFormat(v, row.format, u"-");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ApplyValueFormat)->DenseRange(0, static_cast<int64_t>(std::size(kRows)) - 1);

// Every row once per iteration: about a receipt's worth of placeholders.
void BM_ApplyValueFormatTable(benchmark::State& state) {
  for (auto _ : state) {
    for (const FormatRow& row : kRows) {
      String v = row.value;
      ApplyValueFormat(v, row.format, u"-");
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kRows)));
}
BENCHMARK(BM_ApplyValueFormatTable);

}  // namespace

BENCHMARK_MAIN();
