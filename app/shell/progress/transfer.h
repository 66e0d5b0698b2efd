// Downloads with a progress dialog: the response body streams into a file on
// a worker task while the start-up thread pumps messages, animates the dialog
// and watches its Cancel button. Used by the runtime installation and the
// self-update, each with its own texts.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "progress/progressdialog.h"

// Where the dialog and the message pump come from (the system's by default).
struct transferUi {
  std::function<std::unique_ptr<progressDialog>()> newDialog = newProgressDlg;
  std::function<void()> pump = pumpMessages;
};

// The texts of one kind of transfer.
struct transferTexts {
  std::string title, cancelText;
  std::function<std::string(long long declared)> firstLine;            // before the first byte
  std::function<std::string(long long done)> lineUnknown;              // no declared length
  std::function<std::string(long long done, long long declared)> lineKnown;
};

enum class transferFailure { none, request, status, open, body, cancelled };

struct transferResult {
  transferFailure failure = transferFailure::none;
  long status = 0;               // the final response's status, once it came
  long long declaredLength = -1; // its Content-Length, -1 when absent
  long long done = 0;            // bytes written to the file
  std::string error;             // request, open and body failures: the reason
  bool withDialog = false;       // a dialog was shown (so Cancel was possible)
};

// GETs `url` into `dest` (created or truncated, only once the status is 200).
// `onDialog` is told whether a dialog came, with the declared length, before
// the dialog opens. The file is never deleted here: on a failure the caller
// removes what was written.
transferResult transferToFile(const std::string& url, const std::filesystem::path& dest,
                              std::chrono::milliseconds timeout, const transferTexts& texts,
                              const transferUi& ui = {},
                              const std::function<void(bool withDialog, long long declared)>& onDialog = {});

// Megabytes (bytes / 1048576) with one decimal.
std::string megabytes(long long bytes);

struct downloadOutcome {
  long long bytes = 0;
  std::optional<std::string> error;  // none on success
};

// The runtime installation's download: 600-second limit, the dialog titled
// `title`, "已取消下载" after a Cancel, "服务器返回 HTTP %d(文件不存在或地址失效)"
// for a status other than 200.
downloadOutcome downloadWithProgress(const std::string& url, const std::filesystem::path& dest,
                                    const std::string& title, const transferUi& ui = {});
