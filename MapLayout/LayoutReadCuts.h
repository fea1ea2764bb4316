#pragma once

// What the layout's last read of a file cut or left out (fixtures on a
// universe it cannot hold, names past their bound, elements it does not
// read): one line per kind, in the UI language, for the notice of the
// project that holds the layout. Empty when the read kept all it met.

#include <QStringList>

#include <functional>

QStringList lastLayoutReadCuts();

// Where a patch import (.mpx/.mpz) that could not take its file whole tells
// it: one line per kind, in the UI language. Default: a warning box that
// stays until closed (not modal, so an import run by a script goes on).
// Tests inject their own; an empty function restores the box.
using PatchImportNotice = std::function<void(const QString& text)>;
void setPatchImportNotice(PatchImportNotice notice);
