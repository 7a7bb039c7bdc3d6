// One running copy of the tool per user: the first copy holds a name, later ones find it held.
#pragma once

#include <string>

namespace velkor {

class Single_Instance {
  public:
    virtual ~Single_Instance() = default;
    // Takes `name` for the life of the process; false when another running copy holds it.
    virtual bool Claim(const std::string& name) = 0;
    // Asks the copy that holds the name to restore its window from the minimised state.
    virtual void Ask_Running_Copy_To_Restore() = 0;
};

}  // namespace velkor
