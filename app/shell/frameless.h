// The frameless main window.
#pragma once

class webviewHost;

// Starts the task that turns the window frameless. (The frameless window comes
// with its own change; until then the window keeps its system frame.)
void startFramelessSetup(webviewHost* host);
