// The controls the service without the window reads back, in memory.
#include "app/headless_view.h"

namespace velkor {

// Looking the combo up with operator[] creates an empty Combo (no items, current -1) on first use.
// Only the first item added becomes the current choice; later items leave the choice alone.
void Headless_View::Add_Item(Control combo, const std::string& text) {
    Combo& box = combos_[combo];
    box.items.push_back(text);
    // As a drop-down list does, the first item becomes the current one.
    if (box.items.size() == 1) {
        box.current = 0;
    }
}

std::string Headless_View::Text(Control control) const {
    const auto found = texts_.find(control);
    // A control that was never given text through Set_Text reads back as "".
    return found == texts_.end() ? std::string() : found->second;
}

void Headless_View::Clear_Items(Control combo) {
    // Drops the items and resets the choice to -1 in one step.
    combos_[combo] = Combo{};
}

int Headless_View::Item_Count(Control combo) const {
    const auto found = combos_.find(combo);
    // A combo that never received an item counts as 0.
    return found == combos_.end() ? 0 : static_cast<int>(found->second.items.size());
}

std::string Headless_View::Item_Text(Control combo, int index) const {
    const auto found = combos_.find(combo);
    // An unknown combo or an index outside 0..size-1 gives "". For example, index 2 of a two-item
    // list returns "".
    if (found == combos_.end() || index < 0 ||
        index >= static_cast<int>(found->second.items.size())) {
        return {};
    }
    return found->second.items[static_cast<std::size_t>(index)];
}

int Headless_View::Current_Index(Control combo) const {
    const auto found = combos_.find(combo);
    return found == combos_.end() ? -1 : found->second.current;
}

void Headless_View::Set_Current_Index(Control combo, int index) {
    Combo& box = combos_[combo];
    // An out-of-range index clears the choice instead of keeping the old one. For example, index 3
    // with three items stores -1.
    box.current = index >= 0 && index < static_cast<int>(box.items.size()) ? index : -1;
}

}  // namespace velkor
