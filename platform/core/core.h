#pragma once
// platform/core: our stand-ins for the class library and the kernel services
// the rest of Lumivex relies on.
//
//   errors.h    exception classes carrying the system's messages
//   stream.h    TStream, TMemoryStream, TFileStream, TResourceStream
//   resources.h resources embedded with lvx_add_resource
//   thread.h    TThread (created suspended, FreeOnTerminate, safe Execute)
//   sync.h      TCriticalSection (re-entrant) and TLock
//   clock.h     tick count, Sleep and timed waits on a controllable clock
//   guid.h      GUID creation and registry text form
//   msgbox.h    the replaceable message box
//   text.h      UTF-8/UTF-16 and the 8-bit ANSI code page

#include "platform/core/clock.h"
#include "platform/core/errors.h"
#include "platform/core/guid.h"
#include "platform/core/msgbox.h"
#include "platform/core/resources.h"
#include "platform/core/stream.h"
#include "platform/core/sync.h"
#include "platform/core/text.h"
#include "platform/core/thread.h"
