// The formula evaluator as the template joiner's "calc" command drives it:
// per formula a new evaluator with the invariant settings in the value mode,
// the variables copied in, the formula parsed and evaluated. Beside it the
// evaluation alone of an already parsed formula, to show what parsing costs.
// bench-links: zt_templates
#include <benchmark/benchmark.h>

#include "CalcExpress.h"
#include "ZTFormatingBase.h"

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

void BM_CalcFormulaCycle(benchmark::State& state) {
  const char16_t* formula = kFormulas[state.range(0)];
  const TFormatSettings fs = TFormatSettings::Invariant();
  long double r = 0;
  for (auto _ : state) {
    TCalcExpress c(nullptr, fs);
    c.SetCalcExpressType(cetUseVariableValues);
    c.SetVariables(Variables());
    c.SetFormula(formula);
    if (c.fErr || !c.CalcEasy({}, r)) state.SkipWithError("formula failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(StringToUTF8(formula));
}
BENCHMARK(BM_CalcFormulaCycle)->DenseRange(0, std::size(kFormulas) - 1);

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
