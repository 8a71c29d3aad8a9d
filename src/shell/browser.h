#pragma once
#include <string_view>

namespace shell {

// Opens the address in the user's default browser and returns at once; a browser that does not
// start is not reported. Only addresses that begin with "https://" are opened.
void openInBrowser(std::string_view address);

}  // namespace shell
