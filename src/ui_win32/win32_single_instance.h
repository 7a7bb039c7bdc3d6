// One running copy per user session: the platform's instance lock (a named mutex the system
// releases with the process) marks the running copy; a message-only window of that copy,
// found by the name, takes a later copy's request to show its window.
#pragma once

#include <functional>
#include <string>

#include "platform/instance_lock.h"
#include "platform/single_instance.h"
#include "ui_win32/window_base.h"

namespace velkor {

class Win32_Single_Instance final : public Single_Instance, private ui_win32::Window_Base {
  public:
    bool Claim(const std::string& name) override;
    void Ask_Running_Copy_To_Restore() override;

    // What the running copy does when a later copy asks it to show its window.
    void Set_Restore_Handler(std::function<void()> handler) { restore_ = std::move(handler); }

  private:
    LRESULT Handle_Message(UINT message, WPARAM wparam, LPARAM lparam) override;

    std::wstring name_;
    Instance_Lock lock_;
    std::function<void()> restore_;
};

}  // namespace velkor
