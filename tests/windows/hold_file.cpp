// Holds a file as a running tool does until its standard input ends:
//   hold_file map PATH     maps it with the platform's Mapped_File, as the tool maps its IP
//                          location database
//   hold_file image PATH   loads it as an executable image, as the system does with the file of
//                          a running program
// Prints "held" once it holds the file; exits 1 with the reason when it cannot.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/mapped_file.h"

int wmain(int count, wchar_t** arguments) {
    if (count != 3) {
        std::fprintf(stderr, "usage: hold_file map|image PATH\n");
        return 2;
    }
    const std::wstring mode = arguments[1];
    std::optional<velkor::Mapped_File> mapped;
    HMODULE image = nullptr;
    if (mode == L"map") {
        mapped = velkor::Mapped_File::Open(arguments[2]);
    } else if (mode == L"image") {
        image = LoadLibraryExW(arguments[2], nullptr, DONT_RESOLVE_DLL_REFERENCES);
    }
    if (!mapped && image == nullptr) {
        std::fprintf(stderr, "hold_file: cannot hold the file (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char buffer[64];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
           read > 0) {
    }
    if (image != nullptr) {
        FreeLibrary(image);
    }
    return 0;
}
