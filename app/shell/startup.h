// The start-up order of the shell, from the first check to the closed window.
#pragma once

// Runs the start-up and the window; returns the process's exit code (the
// gates that end the process themselves do not return).
int runShell(int argc, char** argv);
