// The mark that this copy of the tool is the running one for its user: held for the life of the
// process and released by the system when the process ends, however it ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace velkor {

class Instance_Lock {
  public:
    enum class Result {
        Taken,           // this process holds it now
        Held_Elsewhere,  // another running copy holds it
        Unavailable,     // it cannot be made (an unwritable folder): nothing can be told
    };

    Instance_Lock() = default;
    ~Instance_Lock();
    Instance_Lock(const Instance_Lock&) = delete;
    Instance_Lock& operator=(const Instance_Lock&) = delete;

    // Takes the lock `name`. On Linux a lock file "<name>.lock" in `directory` (flock); on
    // Windows a named mutex of the user's session (the directory plays no part there).
    Result Take(const std::filesystem::path& directory, const std::string& name);

  private:
    std::intptr_t handle_ = -1;  // a descriptor (Linux) or a mutex handle (Windows)
};

}  // namespace velkor
