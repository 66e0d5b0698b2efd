// The system's progress dialog, shown while start-up downloads, installs or
// waits before the main window exists (IProgressDialog on Windows, a GTK
// dialog on Linux), and the message pump that keeps it alive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class progressDialog {
 public:
  virtual ~progressDialog() = default;
  // Sets the title and the text shown once Cancel is pressed, then opens the
  // dialog without an owner window.
  virtual void start(const std::string& title, const std::string& cancelText) = 0;
  // Writes the status line (line 1).
  virtual void setLine(const std::string& text) = 0;
  // Moves the bar; the dialog estimates the remaining time from these values.
  virtual void setProgress(std::uint64_t done, std::uint64_t total) = 0;
  // Closes the dialog.
  virtual void stop() = 0;
  // True once the user has pressed Cancel.
  virtual bool cancelled() = 0;
};

// A new dialog, or nothing when the system cannot give one (callers then work
// silently). Logs the result codes of the attempt to the update log.
std::unique_ptr<progressDialog> newProgressDlg();

// Handles every message waiting for the calling thread, without blocking.
void pumpMessages();
