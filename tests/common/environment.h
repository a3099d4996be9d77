// Setting the process's environment in a test, on Linux and on Windows alike.
#pragma once

#include <cstdlib>

namespace tessaloom::testsupport {

// Sets the variable, or removes it when value is null.
inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");  // an empty value removes it there
#else
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

}  // namespace tessaloom::testsupport
