// fx_bench --key in a build without Qor Key (its model could not be brought in at configure time).
#include "KeyBench.h"

#include <cstdio>

namespace qor::bench {

int runKey(const std::string& /*pyrellaPath*/, const std::string& /*keyPath*/, Clock::time_point /*runStart*/) {
    std::fprintf(stderr, "fx_bench: Qor Key was not built (its model was not available at configure time), so "
                         "--key has nothing to time\n");
    return 1;
}

} // namespace qor::bench
