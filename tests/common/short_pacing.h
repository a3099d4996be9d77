// The retry pacing of tests: every pause a thousand times shorter than a real run's, so that
// runs with retries and rate-limit rests finish at once.
#pragma once

#include <chrono>

#include "package/retry_pacing.h"

namespace tessaloom::testsupport {

inline RetryPacing ShortRetryPacing() {
    RetryPacing pacing;
    pacing.pauses[0] = std::chrono::milliseconds(1);
    pacing.pauses[1] = std::chrono::milliseconds(2);
    pacing.second = std::chrono::milliseconds(1);
    return pacing;
}

}  // namespace tessaloom::testsupport
