// Paging of listings ("More:"), the Enter pause and the question prompts. Answers are read into
// stacked_input, so "NS" (non-stop) and "N" (stop) work from any prompt.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit::terminal {

// Called before each line of a listing; true means stop the listing.
bool check_more();
// "Press (Enter) to continue:".
void wait_for_enter();
// wait_for_enter when something was shown since the last prompt and the caller wants pauses.
void pause_if_needed();
// Makes the next check_more prompt.
void force_more();

// Shows a prompt and its options in the prompt colours.
void prompt_text(std::string_view prompt, std::string_view options);
// A prompt whose answer goes through the board's answer translation; the prompt is erased after.
void more_prompt(std::string_view prompt, std::string_view options);
void ask(std::string_view prompt, std::string_view options);
void ask_or_none(std::string_view prompt);
// Reads one upper-cased line into stacked_input; erase > 0 erases prompt and answer afterwards.
// A trailing " NS" is cut off and switches the following output to non-stop.
void read_answer(std::int16_t erase);

}  // namespace kit::terminal
