#pragma once

#include "KivWebDesigner/WebProject.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::webdesigner {

// One file of a starter site: its project-relative path and its text.
using TemplateFile = std::pair<std::string, std::string>;

// "builtin." and the template's short name ("builtin.landing", "builtin.dark").
std::string_view builtinTemplateID(WebProjectTemplate kind);

// The template of an id by exact comparison; any other text is `blank`.
WebProjectTemplate builtinTemplate(std::string_view templateID);

// The starter site of `kind` for a project named `name`, files in the order
// they are written. A pure function of the name.
std::vector<TemplateFile> templateFiles(WebProjectTemplate kind, std::string_view name);

} // namespace kiv::webdesigner
