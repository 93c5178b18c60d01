// The window framework in one include: application, windows, dialogs, controls, drawing.
#ifndef SEALSUITE_WINFRAME_WINFRAME_H
#define SEALSUITE_WINFRAME_WINFRAME_H

#include "application.h"
#include "check_list_box.h"
#include "common_dialogs.h"
#include "controls.h"
#include "data_exchange.h"
#include "dialog.h"
#include "gdi.h"
#include "geometry.h"
#include "list_controls.h"
#include "message_map.h"
#include "pointer_array.h"
#include "property_sheet.h"
#include "wide_text.h"
#include "window.h"

#endif
