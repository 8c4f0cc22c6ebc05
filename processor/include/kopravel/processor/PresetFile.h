#pragma once
// The preset file handed to the LUT-building application: the state's JSON document
// in "<folder><name>_<unix seconds>.kppreset", created safely in the temporary folder.

#include <functional>
#include <ostream>
#include <string>

#include "kopravel/Error.h"

namespace kopravel::processor {

// The temporary folder, read once when the library loads: $TMPDIR, else $TEMP, else
// "/tmp"; always ends with "/".
const std::string& temp_folder();

// Reads the folder from the environment now (what the load-time value is made of).
std::string read_temp_folder();

// Creates the folder when missing, then creates the preset file exclusively (never
// following or replacing an existing file or link, readable and writable by the owner
// only); when the name is taken, "_1", "_2", ... is put before the extension. `write`
// fills the file. Returns the file's path; a file that cannot be created or written,
// or a failing `write`, is an error and leaves no file behind.
Expected<std::string> write_preset_file(const std::string& folder, const std::string& name,
                                        const std::function<Error(std::ostream&)>& write);

}  // namespace kopravel::processor
