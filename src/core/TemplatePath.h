#pragma once

#include <QString>
#include <optional>

// The path of a template in the Print folder; std::nullopt for a name that would leave the folder.
std::optional<QString> ResolveTemplatePath(const QString& fileName);
