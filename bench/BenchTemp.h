// Where the benchmarks write their stacks and files: one folder of this run's own under the
// system's temporary folder, made on first use and removed when the program ends, so that two
// runs at once never overwrite each other's files.
#pragma once

#include <string>

namespace benchtemp {

// The run's folder (made on first use).
const std::string& Folder();

// A path named `name` inside the run's folder.
std::string Path(const std::string& name);

// Removes the run's folder and everything in it (called once, at the end of main).
void RemoveFolder();

} // namespace benchtemp
