// A round of the nag scheduler: what the service found due to send, where it
// goes, and when the next thing falls due. The service builds a round under
// its lock; the scheduler sends it outside the lock and hands every outcome
// back (Service::dueNags, Service::recordNag).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/jobs/nag_plan.h"
#include "server/jobs/ntfy_client.h"

namespace elvane::server {

struct DueNag {
  enum class Kind { Task, Digest };
  Kind kind = Kind::Task;
  std::string taskId;  // Task: the task, and the due instant and slot of this ping
  SentPing ping;
  CivilDate day;  // Digest: the day it reports on
  NtfyMessage message;
};

struct NagRound {
  // Nothing while ntfy is off, or since it refused the topic or token (until the settings change).
  std::optional<NtfyTarget> target;
  std::vector<DueNag> due;
  // When the next ping or digest after these falls due; nothing when none is planned.
  std::optional<Millis> nextAt;
};

}  // namespace elvane::server
