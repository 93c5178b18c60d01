// docseal's usage text: five blocks, each one console write.
#ifndef SEALSUITE_DOCSEAL_USAGE_TEXT_H
#define SEALSUITE_DOCSEAL_USAGE_TEXT_H

#include "console_writer.h"

namespace docseal {

// Description, Usage, Examples, Rights, Warning; /silent does not mute them.
void PrintUsage(ConsoleWriter& console);

}  // namespace docseal

#endif
