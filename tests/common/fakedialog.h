// A progress dialog that records what it is told, for the start-up flows'
// tests. Each dialog's record stays in its maker, so a test can read it after
// the dialog is gone; `cancelWhen` decides when Cancel counts as pressed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "progress/progressdialog.h"

struct dialogRecord {
  std::string title, cancelText;
  std::vector<std::string> lines;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  bool started = false, stopped = false;
  int cancelPolls = 0;
};

class fakeDialogs {
 public:
  // Called at every Cancel poll with the dialog's record (its poll count
  // already raised); true means the user has pressed Cancel.
  std::function<bool(const dialogRecord&)> cancelWhen = [](const dialogRecord&) { return false; };
  bool available = true;

  std::unique_ptr<progressDialog> make() {
    if (!available) return nullptr;
    records.emplace_back();
    return std::make_unique<dialog>(this, &records.back());
  }
  std::deque<dialogRecord> records;

 private:
  class dialog final : public progressDialog {
   public:
    dialog(fakeDialogs* owner, dialogRecord* r) : owner_(owner), r_(r) {}
    void start(const std::string& title, const std::string& cancelText) override {
      r_->title = title;
      r_->cancelText = cancelText;
      r_->started = true;
    }
    void setLine(const std::string& text) override { r_->lines.push_back(text); }
    void setProgress(std::uint64_t done, std::uint64_t total) override { r_->progress.emplace_back(done, total); }
    void stop() override { r_->stopped = true; }
    bool cancelled() override {
      ++r_->cancelPolls;
      return owner_->cancelWhen(*r_);
    }

   private:
    fakeDialogs* owner_;
    dialogRecord* r_;
  };
};
