// The controls the DNS service drives: the two address lists, the Start_Service button and the
// main window's enabled state.
#pragma once

#include <string>

namespace velkor {

enum class Service_List { Listen_Ip, Upstream_Dns };  // LISTEN_IP, UPSTREAM_DNS

class Service_View {
  public:
    virtual ~Service_View() = default;
    virtual void Clear_Items(Service_List list) = 0;
    virtual void Add_Item(Service_List list, const std::string& text) = 0;
    virtual int Item_Count(Service_List list) const = 0;
    virtual std::string Item_Text(Service_List list, int index) const = 0;
    // -1 when nothing is chosen.
    virtual int Current_Index(Service_List list) const = 0;
    // An index outside the list leaves nothing chosen.
    virtual void Set_Current_Index(Service_List list, int index) = 0;
    virtual void Set_List_Enabled(Service_List list, bool enabled) = 0;
    // The caption of Start_Service, which tells whether the service runs.
    virtual std::string Button_Caption() const = 0;
    virtual void Set_Button_Caption(const std::string& text) = 0;
    virtual void Set_Window_Enabled(bool enabled) = 0;
};

}  // namespace velkor
