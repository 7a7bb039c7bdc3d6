// Message boxes of the system, in the wide character set.
#include "ui_win32/win32_message_box.h"

#include "platform/win32/wide_text.h"

namespace velkor {

// MB_SETFOREGROUND brings the box to the front; each case adds at most one icon flag and exactly
// one button flag (MB_OK is zero).
UINT Message_Box_Flags(Message_Icon icon, Message_Buttons buttons) {
    UINT flags = MB_SETFOREGROUND;
    switch (icon) {
        case Message_Icon::None:
            break;
        case Message_Icon::Information:
            flags |= MB_ICONINFORMATION;
            break;
        case Message_Icon::Warning:
            flags |= MB_ICONWARNING;
            break;
        case Message_Icon::Error:
            flags |= MB_ICONERROR;
            break;
        case Message_Icon::Question:
            flags |= MB_ICONQUESTION;
            break;
    }
    switch (buttons) {
        case Message_Buttons::Ok:
            flags |= MB_OK;
            break;
        case Message_Buttons::Ok_Cancel:
            flags |= MB_OKCANCEL;
            break;
        case Message_Buttons::Yes_No:
            flags |= MB_YESNO;
            break;
        case Message_Buttons::Yes_No_Cancel:
            flags |= MB_YESNOCANCEL;
            break;
        case Message_Buttons::Retry_Cancel:
            flags |= MB_RETRYCANCEL;
            break;
    }
    return flags;
}

// Maps the id of the pressed button to the tool's answer, for example IDRETRY to Retry; `buttons`
// matters only for an unknown result.
Message_Answer Message_Box_Answer(int result, Message_Buttons buttons) {
    switch (result) {
        case IDOK:
            return Message_Answer::Ok;
        case IDCANCEL:
            return Message_Answer::Cancel;
        case IDYES:
            return Message_Answer::Yes;
        case IDNO:
            return Message_Answer::No;
        case IDRETRY:
            return Message_Answer::Retry;
        // For example, a result of 0 with Yes_No gives No, because that box has no Cancel.
        default:
            // No box (out of memory): the answer closing it would give.
            return buttons == Message_Buttons::Ok       ? Message_Answer::Ok
                   : buttons == Message_Buttons::Yes_No ? Message_Answer::No
                                                        : Message_Answer::Cancel;
    }
}

Message_Answer Win32_Message_Box::Show(const std::string& text, const std::string& title,
                                       Message_Icon icon, Message_Buttons buttons) {
    // A destroyed or hidden owner is dropped, and the box is shown without an owner.
    HWND owner =
        owner_ != nullptr && IsWindow(owner_) && IsWindowVisible(owner_) ? owner_ : nullptr;
    UINT flags = Message_Box_Flags(icon, buttons);
    if (owner == nullptr) {
        // With no owner, MB_TASKMODAL disables every top-level window of the calling thread while
        // the box is up.
        flags |= MB_TASKMODAL;
    }
    const int result =
        MessageBoxW(owner, win32::Widen(text).c_str(), win32::Widen(title).c_str(), flags);
    // The result is mapped with the same button set, so a failed box still gets an answer that
    // fits it.
    return Message_Box_Answer(result, buttons);
}

}  // namespace velkor
