// The path box's text as the package path a run opens. The box takes what a person types or
// pastes: Explorer's "Copy as path" puts double quotes around the path, and a copied line
// often brings spaces along, while no package path starts or ends with either.
#pragma once

#include <string>
#include <string_view>

// Spaces and tabs around the text go, then one pair of double quotes around what is left;
// everything between stays as it is.
std::wstring PackagePathFromText(std::wstring_view text);
