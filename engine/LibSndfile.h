#pragma once

// libsndfile, as every file here includes it: with wide-character file names
// on Windows, and its messages as our strings.
#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#endif
#include <sndfile.h>

namespace audio_files
{
inline juce::String reason (SNDFILE* handle)
{
    return juce::String (sf_strerror (handle));
}
} // namespace audio_files
