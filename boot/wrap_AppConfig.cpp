// The configuration, the server switches and the event ids for scripts.
#include "boot/AppConfig.h"
#include "boot/ConfigTool.h"
#include "boot/DefineConst.h"
#include "engine/lua/LuaEnv.h"
#include "script/LuaApi.h"
#include "script/LuaStaticProperties.h"

namespace kest {

// Registers three classes for scripts: AppConfig as an object with instance members, ConfigTool as
// a set of static functions, and DefineConst as a set of constants. Scripts find each member by
// the string given here, so changing a string breaks the scripts that use it even though the C++
// still builds.
void wrap_AppConfig(engine::lua::LuaEnv& env) {
    using engine::lua::Doc;
    // Fields are bound by member pointer and the Get functions as methods, while Locale goes
    // through a lambda so that scripts read it as a property, without a call.
    env.Class<AppConfig, engine::Object>("AppConfig", "The configuration built into the app.")
        .Field("version", &AppConfig::version, {}, true)
        .Field("AppId", &AppConfig::AppId, {}, true)
        .Field("AppKey", &AppConfig::AppKey, {}, true)
        .Field("CchId", &AppConfig::CchId, {}, true)
        .Field("FilterUrl", &AppConfig::FilterUrl, {}, true)
        .Field("DefaultLocale", &AppConfig::DefaultLocale, {}, true)
        .Field("SupportedLocales", &AppConfig::SupportedLocales, {}, true)
        .Field("StartupFPS", &AppConfig::StartupFPS, {}, true)
        .Field("SDK", &AppConfig::SDK, {}, true)
        .Property(
            "Locale", [](const AppConfig& c) { return c.Locale(); },
            "The locale chosen at start-up.")
        .Method("GetCurWeb1", &AppConfig::GetCurWeb1)
        .Method("GetCurWeb2", &AppConfig::GetCurWeb2)
        .Method("GetResUrl", &AppConfig::GetResUrl)
        .Method("GetChannelID", &AppConfig::GetChannelID);

    // The class handle is kept in a variable because its statics are needed again after the chain.
    // Lambdas wrap the plain static variables, so each call reads the present value; passing the
    // value itself would fix it at registration. get_channelID returns the stored variable,
    // whereas GetChannelID calls the function that decides which channel applies, so the two can
    // differ.
    auto ct = env.Class<ConfigTool>("ConfigTool", "Server switches, root paths and the channel.");
    ct.Static("get_bDebug", &ConfigTool::bDebug, "Server switch \"Debug\".")
        .Static("get_bReviewVersion", &ConfigTool::bReviewVersion,
                "Server switch \"ReviewVersion\".")
        .Static("get_bRemoteLua", &ConfigTool::bRemoteLua, "Server switch \"RemoteLua\".")
        .Static("get_bPrintLog", &ConfigTool::bPrintLog, "Server switch \"PrintLog\".")
        .Static("get_patchVersion", &ConfigTool::patchVersion, "Server entry \"Patch\".")
        .Static(
            "get_lusVersion", [] { return ConfigTool::lusVersion; }, "Script library version.")
        .Static("get_strSuffix", [] { return ConfigTool::strSuffix; })
        .Static("get_strAssetBundlePath", [] { return ConfigTool::strAssetBundlePath; })
        .Static("get_strStreamResPath", [] { return ConfigTool::strStreamResPath; })
        .Static(
            "get_channelID", [] { return ConfigTool::channelID; },
            "From \"channel_id.txt\" (0: none).")
        .Static("GetChannelID", &ConfigTool::GetChannelID, "The channel in force.")
        .Static("get_bEditor", &ConfigTool::bEditor)
        .Static("get_bAndroid", &ConfigTool::bAndroid)
        .Static("get_bIPhone", &ConfigTool::bIPhone)
        .Static("get_bWin", &ConfigTool::bWin);
    // Comes after the chain so that the table already holds the getters. With it a script reads
    // get_bDebug as ConfigTool.bDebug; GetChannelID has no get_ prefix and stays an ordinary call.
    LuaStaticProperties::Enable(env, ct.statics());

    // These ids are what scripts pass as the first argument to GlobalManager's AddEventListener
    // and DispatchEvent. A new id needs its own line here before scripts can use it by name. The
    // class has constants only and no get_ entries, so it needs no LuaStaticProperties call.
    env.Class<DefineConst>("DefineConst", "Event ids of the global dispatcher.")
        .Constant("Net_ReceiveNetState", DefineConst::Net_ReceiveNetState)
        .Constant("Net_ReceiveFromCPP_v2", DefineConst::Net_ReceiveFromCPP_v2)
        .Constant("Http_DispatchHttpState", DefineConst::Http_DispatchHttpState)
        .Constant("Event_DiapathEvent", DefineConst::Event_DiapathEvent)
        .Constant("Event_GetEventResult", DefineConst::Event_GetEventResult)
        .Constant("Event_SetskillEditorData", DefineConst::Event_SetskillEditorData)
        .Constant("Event_RedPointUpdate", DefineConst::Event_RedPointUpdate)
        .Constant("Event_SDK_Login_Success", DefineConst::Event_SDK_Login_Success)
        .Constant("Event_SDK_Login_Fail", DefineConst::Event_SDK_Login_Fail)
        .Constant("Event_GetVersionName", DefineConst::Event_GetVersionName)
        .Constant("Event_Logout_Success", DefineConst::Event_Logout_Success)
        .Constant("Event_Logout_Fail", DefineConst::Event_Logout_Fail)
        .Constant("Event_Pay_Success", DefineConst::Event_Pay_Success)
        .Constant("Event_Pay_Fail", DefineConst::Event_Pay_Fail);
}

} // namespace kest
