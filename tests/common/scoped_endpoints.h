// Sets the process's endpoint settings for a scope and puts back the ones it found.
#pragma once

#include "app/endpoints.h"

namespace tessaloom::testsupport {

class ScopedEndpoints {
public:
    explicit ScopedEndpoints(const Endpoints& endpoints) : saved_(CurrentEndpoints()) {
        SetCurrentEndpoints(endpoints);
    }
    ~ScopedEndpoints() { SetCurrentEndpoints(saved_); }
    ScopedEndpoints(const ScopedEndpoints&) = delete;
    ScopedEndpoints& operator=(const ScopedEndpoints&) = delete;

private:
    Endpoints saved_;
};

}  // namespace tessaloom::testsupport
