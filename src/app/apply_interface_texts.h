// Dressing the window in the interface language and holding the texts shown later.
#pragma once

#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "platform/main_window_view.h"

namespace velkor {

// Fetches every interface text once, in a fixed order: button captions, the speed-test tip,
// the list column titles and the prompts of the two address lists go to the window; the rest
// are kept in state.held_texts. Run once, after the catalogue is loaded.
void Apply_Interface_Texts(App_State& state, Main_Window_View& view);

// The keys Apply_Interface_Texts looks up, in its order. Other texts are looked up directly
// where they are shown (Stop_Service).
std::vector<std::string_view> Applied_Interface_Text_Keys();

}  // namespace velkor
