#pragma once
// One QApplication for the whole control test run, plus small helpers for driving widgets.
#include <QWidget>

namespace sorv::test {

// Shows a top-level window and waits until it is active, so focus changes are real.
void ShowActive(QWidget* window);

}  // namespace sorv::test
