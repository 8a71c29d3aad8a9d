#pragma once
// The program's message boxes: titled "Pralune Vezed", text right to left, the warning icon.
#include <string_view>

namespace shell {

enum class Buttons {
    ok,     // a message to acknowledge
    yesNo,  // a question; "no" is the default button
};

// Shows the box and waits for the merchant; true only for "yes". Closes the splash first. The main
// loop's thread only (or the first thread before the loop runs); false without a display.
bool ask(std::string_view text, Buttons buttons);

}  // namespace shell
