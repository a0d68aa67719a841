#pragma once

#include <juce_core/juce_core.h>

// The folder the running program is in. (On Linux the framework takes the
// name the program was started by, which is no path when it was found on
// the PATH.)
inline juce::File programFolder()
{
#if JUCE_LINUX
    return juce::File ("/proc/self/exe").getLinkedTarget().getParentDirectory();
#else
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
#endif
}
