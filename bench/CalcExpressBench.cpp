// bench-links: zt_templates
// CalcFormula as the template joiner's "calc" command calls it: a new
// evaluator per formula, the variables from a name=value list or from the
// children of an XML data text, the formula parsed and evaluated. Beside it
// the evaluation alone of an already parsed formula, to show what parsing
// and variable lookup cost.
#include <benchmark/benchmark.h>

#include "CalcExpress.h"
#include "ZTFormatingBase.h"
#include "ZTJoin.h"

using namespace zt;

namespace {

// Formulas as receipts and labels use them.
const char16_t* const kFormulas[] = {
    u"price*count",
    u"price*count*(1+vat/100)",
    u"total/(1+vat/100)",
    u"(price-discount)*count-voucher",
    u"abs(total-paid)",
    u"sqrt(width^2+height^2)",
    u"2^10/4+sin(0)*cos(0)",
    u"((a+b)*(c-d)/(e+1))^2-(a*b*c*d*e)/100",
};

const TStrings& Variables() {
  static const TStrings vars = [] {
    TStrings v;
    for (const char16_t* line : {u"PRICE=129.90", u"COUNT=3", u"VAT=21", u"TOTAL=471.54", u"PAID=500",
                                 u"DISCOUNT=10", u"VOUCHER=50", u"WIDTH=3", u"HEIGHT=4", u"A=1.5", u"B=2",
                                 u"C=7", u"D=3.25", u"E=4"})
      v.Add(line);
    return v;
  }();
  return vars;
}

void BM_CalcFormula(benchmark::State& state) {
  const String formula = kFormulas[state.range(0)];
  long double r = 0;
  for (auto _ : state) {
    if (!CalcFormula(formula, r, &Variables(), false, String())) state.SkipWithError("formula failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(StringToUTF8(formula));
}
BENCHMARK(BM_CalcFormula)->DenseRange(0, std::size(kFormulas) - 1);

// The same variables as elements of the data text.
const String& XmlData() {
  static const String xml = [] {
    String x = u"<data>";
    for (int i = 0; i < Variables().Count(); ++i) {
      const String name = LowCase(Variables().Names(i));
      x += u"<" + name + u">" + Variables().ValueFromIndex(i) + u"</" + name + u">";
    }
    return x + u"</data>";
  }();
  return xml;
}

void BM_CalcFormulaXml(benchmark::State& state) {
  const String formula = kFormulas[state.range(0)];
  long double r = 0;
  for (auto _ : state) {
    if (!CalcFormula(formula, r, nullptr, false, XmlData())) state.SkipWithError("formula failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(StringToUTF8(formula));
}
BENCHMARK(BM_CalcFormulaXml)->DenseRange(0, std::size(kFormulas) - 1);

// %name% placeholders joined into the formula first.
void BM_CalcFormulaJoin(benchmark::State& state) {
  const String formula = u"(%PRICE%-%DISCOUNT%)*%COUNT%-%VOUCHER%";
  long double r = 0;
  for (auto _ : state) {
    if (!CalcFormula(formula, r, &Variables(), true, String())) state.SkipWithError("formula failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CalcFormulaJoin);

void BM_CalcEvaluateParsed(benchmark::State& state) {
  const char16_t* formula = kFormulas[state.range(0)];
  TCalcExpress c(nullptr, TFormatSettings::Invariant());
  c.SetCalcExpressType(cetUseVariableValues);
  c.SetVariables(Variables());
  c.SetFormula(formula);
  long double r = 0;
  for (auto _ : state) {
    if (!c.CalcEasy({}, r)) state.SkipWithError("formula failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(StringToUTF8(formula));
}
BENCHMARK(BM_CalcEvaluateParsed)->DenseRange(0, std::size(kFormulas) - 1);

}  // namespace

BENCHMARK_MAIN();
