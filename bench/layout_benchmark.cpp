// Throughput of the layout converter beside memcpy of the same bytes, for Latin and
// Hebrew text at 1 KiB and 1 MiB. Prints code units per second, the ratio to memcpy,
// and how the cost per code unit at 1 MiB compares with the cost at 1 KiB (each figure
// the fastest of five repetitions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout_map.h"

namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * 1024;

// Typical typing: words of letter keys, spaces and some punctuation.
std::vector<char16_t> MakeText(std::u16string_view sample, std::size_t bytes) {
  std::vector<char16_t> text(bytes / sizeof(char16_t));
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = sample[i % sample.size()];
  return text;
}

const std::vector<char16_t>& Text(bool hebrew, std::size_t bytes) {
  static std::map<std::pair<bool, std::size_t>, std::vector<char16_t>> cache;
  auto& text = cache[{hebrew, bytes}];
  if (text.empty()) {
    text = hebrew ? MakeText(u"שלום עולם, מה שלומך היום? הכל בסדר. ", bytes)
                  : MakeText(u"Hello world, how are you today? all fine. ", bytes);
  }
  return text;
}

void BM_Convert(benchmark::State& state, bool hebrew) {
  const auto& input = Text(hebrew, static_cast<std::size_t>(state.range(0)));
  std::vector<char16_t> output(input.size() + 1);
  for (auto _ : state) {
    ConvertLayoutText(input.data(), input.size(), output.data());
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}

void BM_Memcpy(benchmark::State& state, bool hebrew) {
  const auto& input = Text(hebrew, static_cast<std::size_t>(state.range(0)));
  std::vector<char16_t> output(input.size() + 1);
  for (auto _ : state) {
    std::memcpy(output.data(), input.data(), input.size() * sizeof(char16_t));
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}

constexpr int kRepetitions = 5;
BENCHMARK_CAPTURE(BM_Convert, latin, false)->Arg(kKiB)->Arg(kMiB)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_Convert, hebrew, true)->Arg(kKiB)->Arg(kMiB)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_Memcpy, latin, false)->Arg(kKiB)->Arg(kMiB)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_Memcpy, hebrew, true)->Arg(kKiB)->Arg(kMiB)->Repetitions(kRepetitions);

// Keeps each run's nanoseconds per code unit for the summary after the normal output.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Of the repetitions, the fastest: the one least disturbed by the rest of the machine.
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const auto items = run.counters.find("items_per_second");
      if (items == run.counters.end() || items->second.value <= 0) continue;
      const double ns = 1e9 / items->second.value;
      const auto [entry, inserted] =
          ns_per_unit_.emplace(run.run_name.function_name + "/" + run.run_name.args, ns);
      if (!inserted) entry->second = std::min(entry->second, ns);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintSummary() const {
    std::printf("\n%-8s %-6s %16s %16s %10s\n", "text", "size", "convert units/s", "memcpy units/s",
                "x memcpy");
    for (const char* script : {"latin", "hebrew"}) {
      for (const auto& [label, bytes] : {std::pair{"1KiB", kKiB}, std::pair{"1MiB", kMiB}}) {
        const double convert = Lookup("BM_Convert", script, bytes);
        const double copy = Lookup("BM_Memcpy", script, bytes);
        std::printf("%-8s %-6s %16.3e %16.3e %10.1f\n", script, label, 1e9 / convert, 1e9 / copy,
                    convert / copy);
      }
      const double growth = Lookup("BM_Convert", script, kMiB) / Lookup("BM_Convert", script, kKiB);
      std::printf("%-8s cost per code unit at 1 MiB / at 1 KiB: %.3f (%s)\n", script, growth,
                  growth <= 1.2 ? "within 20 %" : "OVER 20 %");
    }
  }

 private:
  double Lookup(const char* name, const char* script, std::size_t bytes) const {
    const std::string key = std::string(name) + "/" + script + "/" + std::to_string(bytes);
    const auto found = ns_per_unit_.find(key);
    return found == ns_per_unit_.end() ? 0.0 : found->second;
  }

  std::map<std::string, double> ns_per_unit_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
