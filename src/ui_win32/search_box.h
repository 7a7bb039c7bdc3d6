// Search_box: the rule search window. Lists every rule, finds rules by keyword and hands the
// chosen rule's id to the menu commands; the main window is hidden while it is open.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "catalogue/ini_text.h"
#include "platform/wait.h"
#include "ui_win32/handles.h"
#include "ui_win32/window_base.h"

namespace velkor {

class Win32_Search_Box final : private ui_win32::Window_Base {
  public:
    // The form's outer size; the client area is smaller by a common frame.
    static constexpr int k_width = 589;
    static constexpr int k_height = 403;

    struct Hooks {
        std::function<void(std::int32_t id)> choose;  // Menu_Command
        std::function<void()> show_main_window;       // shows and raises the main window
    };

    // Creates the window hidden, with its texts in `language_code` ("EN" English, any other
    // the Chinese ones). `catalogue` and `wait` must outlive it.
    Win32_Search_Box(Ini_Text& catalogue, std::string language_code, Wait_Service& wait,
                     Hooks hooks);
    ~Win32_Search_Box() override;

    HWND Handle() const { return Window_Base::Handle(); }
    // False once the window has gone (Return, a choice, its close box).
    bool Is_Open() const { return Handle() != nullptr; }
    void Show();

    // Lists the rules.
    void Fill();
    // Selects the rows whose texts hold the keyword and moves them to the top.
    void Search();
    // Returns to the main window without a choice.
    void Return();
    // Chooses the selected rule; nothing happens without one.
    void Choose_Selected();

    HWND Search_Text() const { return search_text_; }
    HWND Search_Button() const { return search_; }
    HWND Return_Button() const { return return_; }
    HWND List() const { return list_; }

  private:
    LRESULT Handle_Message(UINT message, WPARAM wparam, LPARAM lparam) override;
    void Apply_Dpi(UINT dpi);
    void Close_Window();

    Ini_Text& catalogue_;
    std::string language_code_;
    Wait_Service& wait_;
    Hooks hooks_;
    UINT dpi_ = 96;
    HWND search_text_ = nullptr;
    HWND search_ = nullptr;
    HWND return_ = nullptr;
    HWND list_ = nullptr;
    ui_win32::Unique_Font font_;
    ui_win32::Unique_Icon search_icon_;
    ui_win32::Unique_Icon return_icon_;
    ui_win32::Unique_Icon small_icon_;
    ui_win32::Unique_Icon large_icon_;
};

}  // namespace velkor
