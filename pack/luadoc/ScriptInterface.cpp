/*
 * Holds three hand-written tables on how native code and Lua scripts meet: globals looked up by
 * name, functions of a component's chunk, and dispatcher events. The accessors build their table
 * on the first call and hand out a const reference to that same vector from then on. Rows are
 * aggregates filled by position, so the order of values in a row must follow the field order of
 * the structs in the header. The rows are descriptive text; changing one changes no call, so a
 * change in calling behaviour needs a matching edit here.
 */
#include "pack/luadoc/ScriptInterface.h"

#include "boot/DefineConst.h"

namespace kest {

// A row gives the key, whether it names a table, the parameters, the caller and the moment of use.
// A dotted name such as "NetManager.receiveNetState" is one key as it stands, not a path through
// nested tables. Parameters are listed in call order.
const std::vector<ScriptEntryPoint>& ScriptInterface::EntryPoints() {
    // A function-local static is built once, on first use, and C++ makes that step thread-safe.
    // References handed out stay valid until static objects are destroyed at exit.
    static const std::vector<ScriptEntryPoint> table = {
        {"LoadLuaModule",
         false,
         {},
         "LuaManager.LoadLuaModule",
         "once, after the first \"require 'Main'\""},
        {"Main",
         false,
         {},
         "LuaManager.LoadLuaModule",
         "once, at the end of LoadLuaModule (after the second \"require 'Main'\")"},
        {"NetManager.receiveNetState",
         false,
         {{"state", "integer",
           "connection state: 0 ready to connect, 1 connected, 2 disconnected, 3 connected "
           "but kicked"}},
         "SocketManager (frame pump)",
         "on the main thread, for each state change, after the connection manager's own "
         "handling and before event 1000"},
        {"NetManager.receiveFromCPP_v2",
         false,
         {{"category", "integer", "message category (byte)"},
          {"id", "integer", "message id (short)"}},
         "SocketManager (frame pump)",
         "on the main thread, once per received message; during the call the body is "
         "readable through ByteBufferV2's read operations"},
        {"KestHttp.dispatchHttpState",
         false,
         {{"index", "integer", "request index"},
          {"result", "integer", "0 success, 1 failure"},
          {"text", "string", "response body or error text"}},
         "HTTP requests",
         "when an HTTP request completes"},
        {"KestGameEventMgr.DiapathEvent",
         false,
         {{"objId", "integer", "object id of the widget"},
          {"eventType", "string", "event type name"},
          {"arg", "string", "event argument (empty when the event has none)"}},
         "UI event bindings",
         "when a bound UI event fires"},
        {"KestGameEventMgr.GetEventResult",
         false,
         {{"a", "integer", ""}, {"b", "string", ""}, {"c", "string", ""}, {"d", "string", ""}},
         "nobody",
         "looked up and kept for scripts; the shell never calls it"},
        {"KestGameEventMgr.SetskillEditorData",
         false,
         {{"data", "string", "the exported skill display data"}},
         "skill display editor",
         "when the skill editor saves"},
        {"OpenUIGM",
         false,
         {},
         "debug console",
         "after \"require 'GMUI'\", when the console's GM button is pressed"},
        {"MonsterConfig", true, {}, "map editor", "read when the map editor starts"},
        {"Creator", true, {}, "map editor", "read when the map editor starts"},
        {"Mapinfo", true, {}, "map editor", "read when the map editor starts"},
    };
    return table;
}

// Rows follow the course of a component's life, from creation to destruction, so a new function
// belongs at its place in that course.
const std::vector<LifecycleFunction>& ScriptInterface::LifecycleFunctions() {
    // Both fields are strings, so swapping the name and its timing text would still compile.
    static const std::vector<LifecycleFunction> table = {
        {"Awake", "once, when the component is created, right after its chunk ran"},
        {"OnShow", "each time the component is enabled, the first time right after Awake"},
        {"Start", "once, before the component's first frame"},
        {"Update", "each frame while the object is active and the component enabled, in "
                   "ascending updateOrder"},
        {"LateUpdate", "each frame in the late phase, like Update"},
        {"OnDelayShow", "once, when the time since Start first exceeds delayTime (default 0.3 s)"},
        {"OnHide", "each time the component is disabled"},
        {"OnDestroy", "once, when the component is destroyed; its table is released after"},
    };
    return table;
}

// The last two fields default to true, so a row that stops after its payload counts as dispatched
// and as having a bank. A row ending in a single false, like Event_GetEventResult, sets dispatched
// to false and leaves hasBank true. Event_RedPointUpdate has to spell out true in order to reach
// hasBank and set it to false.
const std::vector<ScriptEvent>& ScriptInterface::Events() {
    // The constant's name is repeated as text because C++ cannot recover it from the value; rename
    // both together. An empty payload with hasBank left true, as for Event_Pay_Success, is a
    // different statement from hasBank false. Payload order matters, since readers take the values
    // by position in the bank.
    static const std::vector<ScriptEvent> table = {
        {DefineConst::Net_ReceiveNetState,
         "Net_ReceiveNetState",
         "connection manager, on each connection state change",
         {{"state", "integer", "the new state"}}},
        {DefineConst::Net_ReceiveFromCPP_v2,
         "Net_ReceiveFromCPP_v2",
         "connection manager, for each received message",
         {{"category", "integer", "message category (byte)"},
          {"id", "integer", "message id (short)"}}},
        {DefineConst::Http_DispatchHttpState,
         "Http_DispatchHttpState",
         "HTTP request completion",
         {{"index", "integer", "request index"},
          {"result", "integer", "0 success, 1 failure"},
          {"text", "string", "response body or error text"}}},
        {DefineConst::Event_DiapathEvent,
         "Event_DiapathEvent",
         "UI event bindings with an argument",
         {{"objId", "integer", "widget object id"},
          {"eventName", "string", "event name"},
          {"arg", "any", "for events whose argument is text: that text, as an object value"}}},
        {DefineConst::Event_GetEventResult, "Event_GetEventResult", "", {}, false},
        {DefineConst::Event_SetskillEditorData, "Event_SetskillEditorData", "", {}, false},
        {DefineConst::Event_RedPointUpdate,
         "Event_RedPointUpdate",
         "red-point widgets",
         {},
         true,
         false},
        {DefineConst::Event_SDK_Login_Success,
         "Event_SDK_Login_Success",
         "SDK callbacks",
         {{"json", "string", "JSON from the SDK"}}},
        {DefineConst::Event_SDK_Login_Fail,
         "Event_SDK_Login_Fail",
         "SDK callbacks",
         {{"json", "string", "JSON from the SDK"}}},
        {DefineConst::Event_GetVersionName,
         "Event_GetVersionName",
         "SDK callbacks",
         {{"json", "string", "JSON from the SDK"}}},
        {DefineConst::Event_Logout_Success,
         "Event_Logout_Success",
         "SDK callbacks (logout success and SDK-requested logout)",
         {{"json", "string", "JSON from the SDK"}}},
        {DefineConst::Event_Logout_Fail, "Event_Logout_Fail", "", {}, false},
        {DefineConst::Event_Pay_Success, "Event_Pay_Success", "SDK callbacks", {}},
        {DefineConst::Event_Pay_Fail, "Event_Pay_Fail", "SDK callbacks", {}},
    };
    return table;
}

} // namespace kest
