/*
 * Reads SORVANE_PAUSE_AT on every call and raises SIGSTOP when the text before any colon equals
 * point and count equals the number after it, or zero.
 */
#include "platform/TestPause.h"

#include <signal.h>

#include <cstdlib>
#include <string>

namespace sorv {

void PausePoint(const char* point, int count) {
    const char* wanted = std::getenv("SORVANE_PAUSE_AT");
    if (!wanted || !*wanted) return;
    const std::string text(wanted);
    const size_t colon = text.find(':');
    if (text.compare(0, colon, point) != 0) return;
    const int at = colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 1);
    if (count == at) ::raise(SIGSTOP);
}

}  // namespace sorv
