// Tries per request, the pauses between them, and how long a stated second of a gateway ban
// lasts. Production uses the defaults; tests shorten every duration.
#pragma once

#include <chrono>

namespace tessaloom {

struct RetryPacing {
    static constexpr int kTries = 3;
    // The pause before the second and before the third try.
    std::chrono::milliseconds pauses[kTries - 1] = {std::chrono::milliseconds(500),
                                                    std::chrono::milliseconds(2000)};
    std::chrono::milliseconds second{1000};  // one second of a stated ban
    int defaultBanSeconds = 60;              // a ban that states no length
    int longestWaitSeconds = 600;            // waiting for a rested credential, per item
    // A request still running after this is logged once, with its address.
    std::chrono::milliseconds slowNotice{10000};
    // Optional pictures (description, background and property pictures) get one try with
    // this time-out (the web time-out when that is shorter); an item is written without them.
    int optionalPictureSeconds = 15;
};

}  // namespace tessaloom
