// What each of the five tools varies. A build picks its tool with TOOLFRONT_TOOL; everything else
// is the one main line in front_end_main.cpp.
#ifndef SEALSUITE_TOOLFRONT_TOOL_VARIANT_H
#define SEALSUITE_TOOLFRONT_TOOL_VARIANT_H

#include "tkcore.h"

namespace toolfront {

enum class CallbackAnswer {
  Never,         // always NULL
  Request4Only,  // the empty text for request 4, NULL for every other request
  Every,         // the empty text for every request
};

#define TOOLFRONT_TOOL_IMAGE 1
#define TOOLFRONT_TOOL_OFFICE 2
#define TOOLFRONT_TOOL_OPTIMIZE 3
#define TOOLFRONT_TOOL_WATERMARK 4
#define TOOLFRONT_TOOL_HEADFOOT 5

// Only the build's own run function is referenced, so a build imports no other tool's export.
#if TOOLFRONT_TOOL == TOOLFRONT_TOOL_IMAGE
#define TOOLFRONT_RUN_FUNCTION QXT_Image2PDFRun
inline constexpr char kInternalThreadArgument[] = "\"-internalthread\"";
inline constexpr CallbackAnswer kCallbackAnswer = CallbackAnswer::Never;
inline constexpr char kStartupFailureMessage[] = "Failed to initialize Quvex PDF SDK Libray.\r\n";
inline constexpr bool kExitWithRunResult = false;
#elif TOOLFRONT_TOOL == TOOLFRONT_TOOL_OFFICE
#define TOOLFRONT_RUN_FUNCTION QXT_Office2PDFRun
inline constexpr char kInternalThreadArgument[] = "\"-internalthread\"";
inline constexpr CallbackAnswer kCallbackAnswer = CallbackAnswer::Never;
inline constexpr char kStartupFailureMessage[] = "Failed to initialize Quvex PDF SDK Libray.\r\n";
inline constexpr bool kExitWithRunResult = false;
#elif TOOLFRONT_TOOL == TOOLFRONT_TOOL_OPTIMIZE
#define TOOLFRONT_RUN_FUNCTION QXT_OptimizerRun
inline constexpr char kInternalThreadArgument[] = "-internalthread";
inline constexpr CallbackAnswer kCallbackAnswer = CallbackAnswer::Request4Only;
inline constexpr char kStartupFailureMessage[] = "Failed to initialize Quvex PDF SDK Libray.\r\n";
inline constexpr bool kExitWithRunResult = false;
#elif TOOLFRONT_TOOL == TOOLFRONT_TOOL_WATERMARK
#define TOOLFRONT_RUN_FUNCTION QXT_WatermarkRun
inline constexpr char kInternalThreadArgument[] = "-internalthread";
inline constexpr CallbackAnswer kCallbackAnswer = CallbackAnswer::Every;
inline constexpr char kStartupFailureMessage[] = "Failed to initialize Quvex PDF SDK Library.\r\n";
inline constexpr bool kExitWithRunResult = false;
#elif TOOLFRONT_TOOL == TOOLFRONT_TOOL_HEADFOOT
#define TOOLFRONT_RUN_FUNCTION QXT_HeaderFooterRun
inline constexpr char kInternalThreadArgument[] = "-internalthread";
inline constexpr CallbackAnswer kCallbackAnswer = CallbackAnswer::Request4Only;
inline constexpr char kStartupFailureMessage[] = "Failed to initialize Quvex PDF SDK Libray.\r\n";
inline constexpr bool kExitWithRunResult = true;
#else
#error "TOOLFRONT_TOOL must name one of the five tools"
#endif

}  // namespace toolfront

#endif
