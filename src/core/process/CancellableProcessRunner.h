#pragma once

#include "core/models/CancellationToken.h"
#include "core/process/ProcessRunning.h"

#include <memory>

namespace korvane {

// The gate every tool run of one scan passes: once the token is cancelled, no
// run starts any more, whether the runner beneath would start a program or
// answer in process; each refused run throws OperationCancelled without
// reaching it. A run that was let through before the cancel goes on: ending
// running programs is the caller's part (ProcessRunner::endRunningChildren).
class CancellableProcessRunner final : public ProcessRunning {
public:
    CancellableProcessRunner(std::shared_ptr<ProcessRunning> inner, CancellationToken token);

    const CancellationToken& token() const { return token_; }

protected:
    ProcessOutput execute(const ProcessInvocation& invocation, const StreamCallback& streamOutput) override;
    std::shared_ptr<const ProcessOutput> executeShared(const ProcessInvocation& invocation) override;

private:
    std::shared_ptr<ProcessRunning> inner_;
    CancellationToken token_;
};

} // namespace korvane
