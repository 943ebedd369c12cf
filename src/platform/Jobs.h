#pragma once

#include <functional>

namespace qrx {

// Starts a job on a detached thread of its own; the caller keeps nothing and goes on at once.
// A failure that escapes the job ends only that job.
void startDetachedJob(std::function<void()> job);

// Runs work on the user-interface thread and waits until it has run; on that thread it runs at once.
// A failure raised by the work is raised again here, in the caller's thread.
void runOnUiThread(const std::function<void()>& work);

bool isUiThread();

} // namespace qrx
