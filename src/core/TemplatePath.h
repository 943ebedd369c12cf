#pragma once

#include <QString>
#include <optional>

// The folder of the print-style templates: AppDir + "/Print".
QString TemplateFolder();

// The path of a template named by a print style ("PrintFile"), or std::nullopt when the name could lead out of
// the template folder or name something other than a plain file in it: empty, a path separator, a name made only
// of dots, a drive or stream colon, control characters, a Windows device name (CON, NUL, COM1, LPT1, ... with or
// without an extension), or an existing link whose target lies outside the folder. Every place that joins a
// style's file name to the folder goes through here: names come from the server.
std::optional<QString> ResolveTemplatePath(const QString& fileName);
