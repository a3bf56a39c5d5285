#pragma once
// Points where a crash test can stop the process between two steps that must survive a
// kill: with SORVANE_PAUSE_AT=POINT (or POINT:N) in the environment, the process stops
// itself (SIGSTOP) when it reaches POINT for the N-th time (counting from 0), and the test
// kills it there. Without the variable nothing happens.

namespace sorv {

// `point` names the step about to begin; `count` how many times it was reached before.
void PausePoint(const char* point, int count = 0);

}  // namespace sorv
