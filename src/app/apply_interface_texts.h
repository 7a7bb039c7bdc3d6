// Dressing the window in the interface language and holding the texts shown later.
#pragma once

#include "app/app_state.h"
#include "app/main_window_view.h"

namespace velkor {

// Fetches every interface text once, in a fixed order: button captions, the speed-test tip,
// the list column titles and the prompts of the two address lists go to the window; the rest
// are kept in state.held_texts. Run once, after the catalogue is loaded.
void Apply_Interface_Texts(App_State& state, Main_Window_View& view);

}  // namespace velkor
