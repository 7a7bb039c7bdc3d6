// The small window shown from the first moment of a start: what the tool waits for (which
// catalogue source it tries), and a way to quit before the main window is ready.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "app/start_up_sequence.h"
#include "ui_win32/handles.h"
#include "ui_win32/window_base.h"

namespace velkor {

class Win32_Start_Up_Window final : public Start_Up_Watch, private ui_win32::Window_Base {
  public:
    struct Texts {
        std::function<std::string(Start_Up_Stage)> stage;     // what it says at each stage
        std::function<std::string(Catalogue_Source)> trying;  // while it tries a source
        std::string quit;                                     // the Quit button's caption
    };

    // Created hidden in the middle of the primary monitor's work area.
    explicit Win32_Start_Up_Window(Texts texts);
    ~Win32_Start_Up_Window() override;

    HWND Handle() const { return Window_Base::Handle(); }
    HWND Quit_Button() const { return quit_; }
    void Show();

    void Trying(Catalogue_Source source) override;
    void Preparing_Window() override;
    void Fetching_Banner() override;
    // Safe to ask from any thread.
    bool Quit_Requested() const override { return quit_requested_.load(); }

    // The start-up is over: the window goes without counting as a quit.
    void Finish();

    // The text it shows now.
    std::string Text() const;

  private:
    LRESULT Handle_Message(UINT message, WPARAM wparam, LPARAM lparam) override;
    void Show_Text(const std::string& text);
    void Quit();
    void Apply_Dpi(UINT dpi);

    Texts texts_;
    HWND text_ = nullptr;
    HWND quit_ = nullptr;
    ui_win32::Unique_Font font_;
    ui_win32::Unique_Icon small_icon_;
    ui_win32::Unique_Icon large_icon_;
    std::atomic<bool> quit_requested_{false};
    bool finished_ = false;
};

}  // namespace velkor
