// TESSALOOM_BENCH_ITERATIONS=N runs every benchmark that applies this for exactly N iterations
// in one run, without the harness's probing runs. bench/instructions.sh uses it to count the
// instructions of one iteration under callgrind: two runs with different N, the difference
// divided by the difference of N, so that the set-up outside the loop drops out.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace tessaloom::bench {

inline void FixedIterationsFromEnvironment(benchmark::internal::Benchmark* benchmark) {
    const char* text = std::getenv("TESSALOOM_BENCH_ITERATIONS");
    if (text == nullptr) return;
    const long iterations = std::strtol(text, nullptr, 10);
    if (iterations > 0) benchmark->Iterations(iterations);
}

}  // namespace tessaloom::bench
