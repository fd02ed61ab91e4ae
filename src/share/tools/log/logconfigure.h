#pragma once

#include <string>

namespace Log {

// Reads a level file: lines of "name=LEVEL"; "#" starts a comment, "ROOT" names the root.
void configure(const std::string& path);

} // namespace Log
