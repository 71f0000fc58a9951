/*
 * Gives the data engine on a worker thread its host services and a one-job slot book. Mode answers
 * are read from the program's host once, at construction. Log lines and the connect notice are
 * posted to the event loop. Closing and Now call the host directly. Progress is filtered by
 * PassesProgress before it reaches the job's callback.
 */
#include "worker/worker_host.h"

#include <utility>

namespace tramolin {

WorkerHost::WorkerHost(HostServices& host, CallQueue& loop)
    : host_(host),
      loop_(loop),
      server_mode_(host.ServerMode()),
      local_copy_number_(host.LocalCopyNumber()),
      events_enabled_(host.EventsEnabled()),
      full_log_(host.FullLog()) {}

void WorkerHost::Log(std::string_view message, int level, bool continue_line) {
  // The text is copied into the posted call because the view may not outlive it; the host is
  // captured by reference.
  loop_.Post([&host = host_, text = std::string(message), level, continue_line] {
    host.Log(text, level, continue_line);
  });
}

bool WorkerHost::Closing() const { return host_.Closing(); }

void WorkerHost::DatabaseConnectStarted() {
  loop_.Post([&host = host_] { host.DatabaseConnectStarted(); });
}

double WorkerHost::Now() const { return host_.Now(); }

void WorkerSlotBook::StartJob(const JobSlot& slot, Progress progress) {
  job_ = slot;
  progress_ = std::move(progress);
  last_percent_ = -1;
  last_passed_ = {};
  error_text_.reset();
}

std::optional<std::string> WorkerSlotBook::EndJob() {
  progress_ = nullptr;
  // The exchange empties the text, so the next job starts without this job's error.
  return std::exchange(error_text_, std::nullopt);
}

bool PassesProgress(int percent, int last_passed,
                    std::chrono::steady_clock::duration since_passed) {
  // Example: after 40 passed, a 41 arriving 30 ms later is dropped, and a 41 at 60 ms passes; a 0
  // passes at once unless 0 was the last value passed.
  return percent != last_passed && (percent == 0 || since_passed >= kProgressInterval);
}

void WorkerSlotBook::SetProgress(int, int percent) {
  if (!progress_ || percent == last_percent_) return;  // most calls: no clock read
  const auto now = std::chrono::steady_clock::now();
  if (!PassesProgress(percent, last_percent_, now - last_passed_)) return;
  last_percent_ = percent;
  last_passed_ = now;
  progress_(percent);
}

void WorkerSlotBook::SetErrorText(int, std::string_view text) { error_text_ = std::string(text); }

std::string WorkerSlotBook::GetErrorText(int) const { return error_text_.value_or(""); }

int WorkerSlotBook::GetSlotDBNR(int) const { return job_.copy_number; }

int WorkerSlotBook::GetSlotLastTransID(int) const { return job_.last_transaction; }

}  // namespace tramolin
