#pragma once

#include <string>
#include <string_view>

namespace wvs {

// "Command <name> not found": the shell's answer when no dispatcher or plug-in handles a name.
std::string notFoundMessage(std::string_view command);
// "Command <name> not allowed by ACL": the answer to a call the access check refuses.
std::string notAllowedMessage(std::string_view command);
// "Command <name> failed: <description>": the answer when a command's handler throws.
std::string handlerFailureMessage(std::string_view command, std::string_view description);

}  // namespace wvs
