// A private X server (Xvfb) for tests that need a real window. It is started
// once per test binary, points DISPLAY at itself, and is stopped at the end.
// Without Xvfb the tests that ask for it are skipped with the reason.
#pragma once

#include <string>

namespace velmora::test {

// Starts the server on first use. Returns an empty string when a display is
// ready, else why there is none.
const std::string& XvfbDisplayProblem();

}  // namespace velmora::test
