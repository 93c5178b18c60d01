// What each of the five tools varies. A build picks its tool with TOOLFRONT_TOOL and its run
// function with TOOLFRONT_RUN_FUNCTION; everything else is the one main line in front_end_main.cpp.
#ifndef SEALSUITE_TOOLFRONT_TOOL_VARIANT_H
#define SEALSUITE_TOOLFRONT_TOOL_VARIANT_H

#include "tkcore.h"

namespace toolfront {

enum class CallbackAnswer {
  Never,         // always NULL
  Request4Only,  // the empty text for request 4, NULL for every other request
  Every,         // the empty text for every request
};

enum class Tool { Image, Office, Optimize, Watermark, HeadFoot };

struct ToolVariant {
  Tool tool;
  const char* internalThreadArgument;
  CallbackAnswer callbackAnswer;
  const char* startupFailureMessage;
  bool exitWithRunResult;
};

inline constexpr ToolVariant kToolVariants[] = {
    {Tool::Image, "\"-internalthread\"", CallbackAnswer::Never,
     "Failed to initialize Quvex PDF SDK Libray.\r\n", false},
    {Tool::Office, "\"-internalthread\"", CallbackAnswer::Never,
     "Failed to initialize Quvex PDF SDK Libray.\r\n", false},
    {Tool::Optimize, "-internalthread", CallbackAnswer::Request4Only,
     "Failed to initialize Quvex PDF SDK Libray.\r\n", false},
    {Tool::Watermark, "-internalthread", CallbackAnswer::Every,
     "Failed to initialize Quvex PDF SDK Library.\r\n", false},
    {Tool::HeadFoot, "-internalthread", CallbackAnswer::Request4Only,
     "Failed to initialize Quvex PDF SDK Libray.\r\n", true},
};

// The run function is named by the build rather than kept in the table: a pointer to every tool's
// export would make each program import all five.
#if !defined(TOOLFRONT_TOOL) || !defined(TOOLFRONT_RUN_FUNCTION)
#error "TOOLFRONT_TOOL and TOOLFRONT_RUN_FUNCTION must name the build's tool"
#endif

inline constexpr const ToolVariant& kThisTool = kToolVariants[static_cast<int>(TOOLFRONT_TOOL)];
static_assert(kThisTool.tool == TOOLFRONT_TOOL, "kToolVariants is in the order of Tool");

}  // namespace toolfront

#endif
