#include "progress/progressdialog.h"

#include <windows.h>

#include "logs/updatelog.h"
#include "os/comcall_win.h"
#include "os/utf16_win.h"

namespace {

// Places in the IProgressDialog method table (0-2 are IUnknown's).
namespace place {
constexpr int startProgressDialog = 3, stopProgressDialog = 4, setTitle = 5, hasUserCancelled = 7,
              setProgress64 = 9, setLine = 10, setCancelMsg = 11;
}
constexpr DWORD autoTime = 2;  // PROGDLG_AUTOTIME: the dialog estimates the time left itself

class winProgressDialog final : public progressDialog {
 public:
  explicit winProgressDialog(void* dialog) : p_(dialog) {}
  ~winProgressDialog() override {
    stop();
    comRelease(p_);
  }

  void start(const std::string& title, const std::string& cancelText) override {
    comCall(p_, place::setTitle, widen(title).c_str());
    comCall(p_, place::setCancelMsg, widen(cancelText).c_str(), static_cast<const void*>(nullptr));
    comCall(p_, place::startProgressDialog, static_cast<HWND>(nullptr), static_cast<void*>(nullptr), autoTime,
            static_cast<void*>(nullptr));
    started_ = true;
  }
  void setLine(const std::string& text) override {
    comCall(p_, place::setLine, DWORD{1}, widen(text).c_str(), BOOL{FALSE}, static_cast<const void*>(nullptr));
  }
  void setProgress(std::uint64_t done, std::uint64_t total) override {
    comCall(p_, place::setProgress64, static_cast<ULONGLONG>(done), static_cast<ULONGLONG>(total));
  }
  void stop() override {
    if (!started_) return;
    started_ = false;
    comCall(p_, place::stopProgressDialog);
  }
  bool cancelled() override { return comCall<BOOL>(p_, place::hasUserCancelled) != 0; }

 private:
  void* p_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<progressDialog> newProgressDlg() {
  const HRESULT init = comInitApartment();
  void* dialog = nullptr;
  const HRESULT created = comCreate(comId::progressDialogClass, comId::progressDialog, &dialog);
  ulog("更新: 进度对话框COM CoInitializeEx hr=0x{:08X} CoCreateInstance hr=0x{:08X}", static_cast<unsigned long>(init),
       static_cast<unsigned long>(created));
  if (created != S_OK || !dialog) {
    comRelease(dialog);
    return nullptr;
  }
  return std::make_unique<winProgressDialog>(dialog);
}

void pumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}
