/*
 * Supplies the integer keys under which handlers are registered and events dispatched. The values
 * must stay distinct: EventDispatcher keeps one handler list per integer, so two names with the
 * same number would share their handlers and receive each other's banks.
 */
#pragma once
// Event ids of the global event dispatcher.
namespace kest {

struct DefineConst {
    static constexpr int Net_ReceiveNetState = 1000;
    static constexpr int Net_ReceiveFromCPP_v2 = 1001;
    static constexpr int Http_DispatchHttpState = 1002;
    static constexpr int Event_DiapathEvent = 1003;
    static constexpr int Event_GetEventResult = 1004;
    static constexpr int Event_SetskillEditorData = 1005;
    static constexpr int Event_RedPointUpdate = 2001;
    static constexpr int Event_SDK_Login_Success = 2002;
    static constexpr int Event_SDK_Login_Fail = 2003;
    static constexpr int Event_GetVersionName = 2004;
    static constexpr int Event_Logout_Success = 2005;
    static constexpr int Event_Logout_Fail = 2006;
    static constexpr int Event_Pay_Success = 2007;
    static constexpr int Event_Pay_Fail = 2008;
};

} // namespace kest
