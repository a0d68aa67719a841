#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// A state blob comes from outside (state files, the settings file, any host),
// and the framework's XML parser recurses once per nesting level and expands
// DTD entities without limit. These checks run before it ever sees the text,
// in one linear pass, so that a hostile blob is refused cheaply.
namespace StateGuard
{
struct Limits
{
    std::size_t maxTextBytes = 1024 * 1024;
    int maxDepth = 64;
    int maxElements = 10000;
};

// The XML text inside a state blob, exactly as the framework's reader takes it:
// nothing unless the blob is longer than its header, starts with "VC2!" and
// has a positive length field; then at most that many bytes, cut at the first
// zero byte.
std::optional<std::string_view> xmlTextOf (const void* data, int sizeInBytes);

// True when the text is small, valid UTF-8, declares no entities, has no
// processing instruction inside its elements, and nests within the limits.
// Documents the processor writes always pass.
bool isSafeToParse (std::string_view text, const Limits& limits = {});
} // namespace StateGuard
