// The DEBUG log window: the DNS server's output live, as its console window would show it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui_win32/handles.h"
#include "ui_win32/window_base.h"

namespace velkor {

class Win32_Server_Log_Window final : private ui_win32::Window_Base {
  public:
    static constexpr int k_refresh_ms = 100;

    // The lines completed after the first `seen` ones, setting `seen` to the count now (the
    // server output log's Lines_Since); called on the interface thread.
    using Lines_Source = std::function<std::vector<std::string>(std::uint64_t& seen)>;

    // Created hidden. While it shows it copies new lines from `source` every k_refresh_ms, so a
    // slow window never holds the server up; it keeps the last `kept_lines`.
    Win32_Server_Log_Window(Lines_Source source, const std::string& title, std::size_t kept_lines);

    HWND Handle() const { return Window_Base::Handle(); }
    // Shows it beside `main_window`, where it hides none of it.
    void Show_Beside(HWND main_window);
    bool Is_Visible() const { return IsWindowVisible(Handle()) != 0; }

    // Copies the lines that came since the last refresh.
    void Refresh();
    // What it shows, lines separated by CR LF.
    std::string Shown_Text() const;

  private:
    LRESULT Handle_Message(UINT message, WPARAM wparam, LPARAM lparam) override;
    void Apply_Dpi(UINT dpi);

    Lines_Source source_;
    std::size_t kept_lines_;
    std::uint64_t seen_ = 0;
    HWND text_ = nullptr;
    ui_win32::Unique_Font font_;
    ui_win32::Unique_Brush background_;
    ui_win32::Unique_Icon small_icon_;
    ui_win32::Unique_Icon large_icon_;
};

}  // namespace velkor
