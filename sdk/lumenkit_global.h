#pragma once

// The one export macro of Lumenkit: every class or function that crosses the
// library boundary carries it. Everything else stays hidden.
#include <QtCore/qglobal.h>

#if defined(LUMENKIT_LIBRARY)
#define LUMENKIT_EXPORT Q_DECL_EXPORT
#else
#define LUMENKIT_EXPORT Q_DECL_IMPORT
#endif
