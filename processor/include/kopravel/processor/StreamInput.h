#pragma once
// The input colour spaces the user can choose from: a list of stream spaces with a
// default entry and lookups by index, id and label. Read-only once built.

#include <cstddef>
#include <string>
#include <vector>

#include "kopravel/State.h"

namespace kopravel::processor {

class StreamInput {
public:
    StreamInput() = default;
    virtual ~StreamInput() = default;

    // The stream at index; the default stream for -1 or an index past the end.
    virtual const StreamSpace& get(std::size_t index) const;
    // Index of the first stream with this id, -1 when none.
    virtual int find_by_id(const std::string& id) const;
    // Index of the first stream with this label (exact, case-sensitive), -1 when none.
    virtual int find_by_name(const std::string& name) const;

    std::size_t size() const { return streams_.size(); }
    // Appends a copy unless a stream with the same id is listed; true when appended.
    bool add(const StreamSpace& stream);
    void set_default(const StreamSpace& stream) { default_stream_ = stream; }
    const StreamSpace& default_stream() const { return default_stream_; }

private:
    StreamSpace default_stream_;
    std::vector<StreamSpace> streams_;
};

namespace video {

// The list this plug-in offers, built from the process-wide settings read once here.
class StreamInputPlugin : public StreamInput {
public:
    StreamInputPlugin();
};

}  // namespace video

}  // namespace kopravel::processor
