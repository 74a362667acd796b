#pragma once

#include <string_view>

#include "main/helper_call.h"

namespace qv::app {

inline constexpr std::string_view catalog_busy_message = "請先停止填表並關閉官方視窗，再更新行程";
inline constexpr std::string_view flow_busy_message = "請先停止填表並關閉官方視窗，再變更流程版本";
inline constexpr std::string_view install_busy_message = "請先停止填表並關閉官方視窗，再安裝更新";
inline constexpr std::string_view app_check_failed_message = "目前無法取得 App 更新，請稍後重試";
inline constexpr std::string_view app_source_message = "App 更新來源錯誤";
inline constexpr std::string_view version_changed_message = "可用版本已變更，請重新檢查更新";
inline constexpr std::string_view install_failed_message = "更新下載、驗證或安裝失敗；原版本仍可使用";

// Each answers once its wait has ended: for its store's lock (the status reads),
// for its task on the blocking pool, or for the network.

// The route templates in use, the built-in catalog's or the stored one's.
void routes_get(const HelperCall& call, support::Json request, HelperReply reply);
// The catalog's sequence, whether it is the built-in one, and its last message.
void catalog_status_method(const HelperCall& call, support::Json request, HelperReply reply);
// One catalog check, refused while a run or an install is under way.
void catalog_check_method(const HelperCall& call, support::Json request, HelperReply reply);
// The flow in use, whether it is the built-in one, the pause, and the last message.
void flow_status_method(const HelperCall& call, support::Json request, HelperReply reply);
// A forced flow check, refused while a run is under way.
void flow_check_method(const HelperCall& call, support::Json request, HelperReply reply);
// Back to the previous flow, refused while a run is under way.
void flow_rollback_method(const HelperCall& call, support::Json request, HelperReply reply);
// Whether the feed offers a newer application; never refused.
void app_check_method(const HelperCall& call, support::Json request, HelperReply reply);
// Installs the offered version when it is the one the page asked for, then
// restarts into it; refused while a run or another install is under way.
void app_install_method(const HelperCall& call, support::Json request, HelperReply reply);

}  // namespace qv::app
