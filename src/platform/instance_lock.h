// The mark that this copy of the tool is the running one for its user (or that this process
// runs the user's DNS service): held for the life of the process and released by the system
// when the process ends, however it ends. A holder may leave a short note in it (what it does,
// where) for the other copies to read while it holds it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

    // Takes the lock `name`. On Linux a lock file "<name>.lock" in `directory` (an open file
    // description lock, which a second open of the file, even in this process, cannot take);
    // on Windows a named mutex of the user's session beside a note file "<name>.note" in
    // `directory`.
    Result Take(const std::filesystem::path& directory, const std::string& name);
    // Gives the lock up (nothing when it is not held). Its note goes with it.
    void Release();
    bool Held() const { return handle_ != -1; }

    // Replaces the note that others read while this lock is held; false when it is not held or
    // the note could not be written.
    bool Set_Note(const std::string& note);

    // The note of the lock `name` in `directory` while some holder (another process, or
    // another Instance_Lock of this one) holds it: "" when the holder has written none yet;
    // none when nobody holds it. Reading never takes the lock, so it never stands in a
    // holder's way.
    static std::optional<std::string> Held_Note(const std::filesystem::path& directory,
                                                const std::string& name);

  private:
    std::intptr_t handle_ = -1;        // a descriptor (Linux) or a mutex handle (Windows)
    std::filesystem::path note_file_;  // Windows: the note beside the mutex
};

}  // namespace velkor
