#pragma once

#include <atomic>
#include <exception>
#include <memory>

namespace korvane {

// Thrown by work that stops because its cancellation token was cancelled.
// Whoever cancelled asked for it: it is not a failure to report.
class OperationCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The scan was cancelled."; }
};

// A cancellation flag shared by every copy: cancel() through any copy is seen
// by all of them, from any thread. It only ever goes from "running" to
// "cancelled". Work checks it at points where stopping is cheap and clean
// (between archive entries and chunks, before a tool starts, before a rule
// starts) and leaves by throwing OperationCancelled; nothing is interrupted
// in the middle.
//
// A default-made token is one of its own that nobody else holds, and so is
// never cancelled unless through a copy of it.
class CancellationToken {
public:
    CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const noexcept { flag_->store(true, std::memory_order_release); }
    bool isCancelled() const noexcept { return flag_->load(std::memory_order_acquire); }
    void throwIfCancelled() const
    {
        if (isCancelled()) throw OperationCancelled();
    }

    // Whether two tokens share one flag.
    friend bool operator==(const CancellationToken& a, const CancellationToken& b) { return a.flag_ == b.flag_; }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

} // namespace korvane
