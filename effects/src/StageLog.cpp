/*
 * Sends a line to one shared sink, stderr by default, at most once per key; a single mutex guards
 * both the sink and the keys already used.
 */
#include "kopravel/effects/StageLog.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace kopravel {

namespace {
struct StageLog {
    std::mutex mutex;
    std::set<std::string> sent;
    StageLogSink sink = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
};
StageLog& stage_log() {
    static StageLog log;
    return log;
}
}  // namespace

void set_stage_log_sink(StageLogSink sink) {
    auto& log = stage_log();
    std::lock_guard lock(log.mutex);
    log.sink = std::move(sink);
}

void log_stage_once(const std::string& key, const std::string& line) {
    auto& log = stage_log();
    std::lock_guard lock(log.mutex);
    if (!log.sent.insert(key).second) return;
    // Runs with the mutex held, so a sink must not call back into this log.
    if (log.sink) log.sink(line);
}

}  // namespace kopravel
