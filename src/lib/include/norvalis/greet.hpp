#pragma once

#include <string>
#include <string_view>

namespace norvalis {

// The word that ends every greeting: the language the host side is written in.
inline constexpr std::string_view kImplementationLabel = "C++";

// "Hello, <name>! You've been greeted from C++!" with the name exactly as given.
std::string greet(std::string_view name);

}  // namespace norvalis
