#pragma once
// Status codes and callback shapes shared by the version check, the bundle patcher and
// the script library update.
#include <cstdint>
#include <functional>
#include <string>

#include "data/VarBankVar.h"

namespace kest {

// Only Success and Error are produced.
enum class WebLoadState : std::int32_t {
    Init = 0,
    Wait = 1,
    Success = 2,
    Error = 3,
    TimeOut = 4,
    Max = 5
};

// (requested URL, status, response text or error text, the bank passed through).
using OnWebRequsetCallBack =
    std::function<void(const std::string& strUrl, WebLoadState eLoadStatus,
                       const std::string& strContent, const VarBankPtr& mVarBank)>;

// isUpdate true: sumUpdateNum bundles of sumUpdateSize bytes are to be downloaded;
// false: nothing (more) is to be done.
using LoadCallBack = std::function<void(bool isUpdate, float sumUpdateSize, int sumUpdateNum)>;
using UpdateError = std::function<void(const std::string& error)>;
// State 1 while downloading (sizes in bytes); state 2 while writing the local list.
using UpdateProgress = std::function<void(float curUpdateSpeed, float curUpdateSize,
                                          int curUpdateNum, float sumUpdateSize, int state)>;

} // namespace kest
