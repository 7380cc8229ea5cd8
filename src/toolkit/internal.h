// The toolkit's one door for the bridge beyond the public headers: tag names, parse
// requests, the DICOMDIR walks that say why they stopped, transfer syntaxes and the viewer's open.
#ifndef KAJ_TOOLKIT_INTERNAL_H
#define KAJ_TOOLKIT_INTERNAL_H

#include "dcm/open.h"
#include "dcm/syntax.h"
#include "ddrwalk.h"
#include "request.h"
#include "tags.h"

#endif
