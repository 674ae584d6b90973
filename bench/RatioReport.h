#ifndef BENCH_RATIOREPORT_H
#define BENCH_RATIOREPORT_H

// Runs the registered Google benchmarks repeated and interleaved (so that a
// figure and its baseline see the same machine), then prints one row per
// comparison: the median time of what is measured, of its baseline, the
// ratio and the goal. Extra rows show the same measure taken another way
// (the path before a change, for instance).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct Row {
    std::string title;
    std::string measured;  // benchmark names
    std::string baseline;
    std::string goal;      // e.g. "<= 1.2"
    std::string also;      // another benchmark shown beside, or empty
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_Median[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Print(const std::vector<Row>& rows) const {
        printf("\n%-46s %12s %12s %8s %8s %14s\n", "row", "measured ns", "baseline ns", "ratio", "goal", "other way ns");
        for (const Row& row : rows) {
            const double m = Get(row.measured), b = Get(row.baseline);
            const double a = row.also.empty() ? 0 : Get(row.also);
            printf("%-46s %12.1f %12.1f %7.2fx %8s", row.title.c_str(), m, b, b > 0 ? m / b : 0.0, row.goal.c_str());
            if (!row.also.empty()) printf(" %10.1f (%.2fx)", a, b > 0 ? a / b : 0.0);
            printf("\n");
        }
    }

private:
    double Get(const std::string& name) const {
        auto it = m_Median.find(name);
        return it == m_Median.end() ? 0 : it->second;
    }
    std::map<std::string, double> m_Median;
};

// main() of a ratio benchmark: repetitions and interleaving unless the
// command line says otherwise.
inline int RunWithRatios(int argc, char** argv, const std::vector<Row>& rows) {
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=7";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string minTime = "--benchmark_min_time=0.05";
    bool user = false;
    for (int i = 1; i < argc; ++i) user = user || std::string(argv[i]).find("--benchmark_repetitions") == 0;
    if (!user) {
        args.push_back(&repetitions[0]);
        args.push_back(&interleave[0]);
        args.push_back(&aggregates[0]);
        args.push_back(&minTime[0]);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print(rows);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench

#endif
