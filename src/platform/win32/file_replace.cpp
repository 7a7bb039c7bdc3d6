// Whole-file replacement with a temporary file, FlushFileBuffers() and MoveFileExW().
#include "platform/file_replace.h"

#include <windows.h>

#include <string>

namespace velkor {

namespace {

// Writes in pieces of at most 1 MiB (1 << 20), so each piece fits in a DWORD. A call that reports
// zero bytes written counts as failure, so the loop cannot spin forever.
bool Write_All(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), piece, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

bool Replace_Target_File(const std::filesystem::path& target, std::string_view bytes,
                         const File_Replace_Options& options) {
    const DWORD old_attributes = GetFileAttributesW(target.c_str());
    const bool had_file = old_attributes != INVALID_FILE_ATTRIBUTES;
    // Only an existing directory or device is refused; a missing target is simply created.
    if (had_file && (old_attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return false;
    }
    // The replacement keeps the old file's attributes. When owner_writable is set, the read-only
    // bit is dropped from them.
    DWORD new_attributes = had_file ? old_attributes : FILE_ATTRIBUTE_NORMAL;
    if (options.owner_writable) {
        new_attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    }

    // The temporary file goes in the target's own folder, so the final rename stays on one volume.
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    wchar_t temporary[MAX_PATH + 1] = {};
    // GetTempFileNameW with a unique value of 0 creates the empty file itself under a "vlk"
    // prefix, so every later failure must delete it.
    if (GetTempFileNameW(folder.c_str(), L"vlk", 0, temporary) == 0) {
        return false;
    }
    HANDLE handle = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DeleteFileW(temporary);
        return false;
    }
    // Flushing before the rename puts the new bytes on disk before the name points to them. The
    // handle is closed whatever happened, and a failed close also counts as a failed write.
    bool written = Write_All(handle, bytes) && FlushFileBuffers(handle);
    written = CloseHandle(handle) && written;
    // A read-only file cannot be renamed over: clear the attribute first and put it back on
    // failure.
    const bool unlocked =
        had_file && (old_attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        SetFileAttributesW(target.c_str(),
                           old_attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // The rename runs only if the write succeeded. MOVEFILE_WRITE_THROUGH makes the call return
    // only once the move itself has been flushed.
    if (!written || !MoveFileExW(temporary, target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary);
        if (unlocked) {
            SetFileAttributesW(target.c_str(), old_attributes);
        }
        return false;
    }
    // The attribute result is ignored: by this point the new contents are already in place under
    // the target's name.
    SetFileAttributesW(target.c_str(), new_attributes);
    return true;
}

}  // namespace velkor
