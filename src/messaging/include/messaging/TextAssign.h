#pragma once
// Copying a short text into a string that already exists, the common step of every message reader.
#include <string>
#include <string_view>

// Replaces the content of `to`, keeping its memory; lighter than the general replace path of assign, which
// is kept for a text taken from `to` itself.
void AssignText(std::string& to, std::string_view from);
