#include "core/process/CancellableProcessRunner.h"

#include <utility>

namespace korvane {

CancellableProcessRunner::CancellableProcessRunner(std::shared_ptr<ProcessRunning> inner, CancellationToken token)
    : inner_(std::move(inner)), token_(std::move(token))
{
}

ProcessOutput CancellableProcessRunner::execute(const ProcessInvocation& invocation,
                                                const StreamCallback& streamOutput)
{
    token_.throwIfCancelled();
    return inner_->run(invocation, streamOutput);
}

std::shared_ptr<const ProcessOutput> CancellableProcessRunner::executeShared(const ProcessInvocation& invocation)
{
    token_.throwIfCancelled();
    return inner_->runShared(invocation);
}

} // namespace korvane
