#pragma once
// Error lines of the film stages: a stage that cannot do its work (a profile it
// cannot load) says so once per process and cause, then renders as it does
// without it. The default sink writes to standard error.

#include <functional>
#include <string>

namespace kopravel {

using StageLogSink = std::function<void(const std::string& line)>;
void set_stage_log_sink(StageLogSink sink);

// Sends the line to the sink unless a line with this key was sent before.
void log_stage_once(const std::string& key, const std::string& line);

}  // namespace kopravel
