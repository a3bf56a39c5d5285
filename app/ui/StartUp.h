#pragma once
// Start-up and end of the program: module order, splash window, the windows in their
// order, the message loop and the clean-up.
namespace sorv {

// Names the application "Sorvane" (the start-up calls it once the splash is up).
void InitApplication();

// Runs the editor; returns the process exit code.
int RunSorvane(int argc, char** argv);

}  // namespace sorv
