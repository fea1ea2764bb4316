#pragma once

// What the layout's last read of a file cut or left out (fixtures on a
// universe it cannot hold, names past their bound, elements it does not
// read): one line per kind, in the UI language, for the notice of the
// project that holds the layout. Empty when the read kept all it met.

#include <QStringList>

QStringList lastLayoutReadCuts();
