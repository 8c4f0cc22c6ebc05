#include "StreamLuts.h"

namespace kopravel::processor::detail {

// The embedded LUT tables are not linked yet: no LUT-based space is offered.
std::vector<StreamSpace> lut_stream_spaces() { return {}; }

}  // namespace kopravel::processor::detail
