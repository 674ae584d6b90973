// Throughput of building and parsing an API package with a nested record and
// a record set: the work done for every message on the network thread.
#include <benchmark/benchmark.h>

#include <cstring>

#include "API/APIPackage.h"
#include "bml/BMLRecordSet.h"

static void BuildPackage(benchmark::State& state) {
    char buf[8188];
    CDRAQFieldsApiHead record;
    record.GetRecord()->ServiceNo = 116;
    for (auto _ : state) {
        CAPIPackage pkg;
        pkg.Init(116, 7, 0, buf, sizeof buf);
        pkg.PutFields(&record, 1032);
        CBMLRecordSet set;
        pkg.PutRecordSet(1014, &set);
        for (int i = 0; i < 8; ++i) set.Insert(&record);
        benchmark::DoNotOptimize(pkg.GetLength());
    }
}
BENCHMARK(BuildPackage);

static void ParsePackage(benchmark::State& state) {
    char buf[8188];
    CDRAQFieldsApiHead record;
    CAPIPackage out;
    out.Init(116, 7, 0, buf, sizeof buf);
    out.PutFields(&record, 1032);
    CBMLRecordSet set;
    out.PutRecordSet(1014, &set);
    for (int i = 0; i < 8; ++i) set.Insert(&record);
    const unsigned length = out.GetLength();
    for (auto _ : state) {
        CAPIPackage pkg;
        pkg.Init(buf, length);
        pkg.GetFields(&record, 1032);
        CBMLRecordSet list;
        pkg.GetRecordSet(1014, &list);
        while (list.Fetch(&record)) {
        }
        benchmark::DoNotOptimize(record.GetRecord()->RequestID);
    }
}
BENCHMARK(ParsePackage);
