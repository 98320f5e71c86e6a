#pragma once

#include "templatefile.h"

#include <QString>

// Finds the template a run is asked for without the home page: by the name the
// home page lists it under, or by the path of a template file. What is found
// is what the home page would upload after selecting it.
namespace TemplateLookup
{

struct Found {
    QString fileName; // absolute path of the file read; empty when none was found
    // Its values brought within the editor's limits and rules, as a selection
    // on the home page brings them.
    TemplateContent content;
    bool corrected = false; // the file held values outside those limits or rules
    QString error; // why there is no template to run; empty when found
    bool ok() const { return error.isEmpty(); }
};

// A text holding "/" or "\" or ending in ".tp" (in any case) names a file;
// any other text is a fixture name.
bool isPath(const QString &nameOrPath);

// A fixture name is matched against the names the home page lists for the
// template files in `templateDir` (each file's stored fixture name, not its
// file name), exactly first, else without regard to case like the list's
// filter; a name two templates share is refused rather than guessed. "blank",
// the list's empty entry, names no template. A file is refused when it is not
// a regular file, cannot be read, holds no fixture name or one that a save
// would refuse.
Found find(const QString &nameOrPath, const QString &templateDir);

// The same in HomePaths::templateDir().
Found find(const QString &nameOrPath);

} // namespace TemplateLookup
